#include "app/CellViewer.h"

#include <QDialogButtonBox>
#include <QMimeData>
#include <QTextBlock>
#include <QVBoxLayout>

#include <algorithm>

namespace gleaner {
namespace {

// The text the box shows: the cell's text with a paragraph break after every PieceLength
// characters of a longer line, and where each of the box's paragraphs starts in the cell's text.
// The box breaks paragraphs where the document does: "\r\n", "\n", "\r" and U+2029.
QString Paragraphs(const QString& text, std::vector<qsizetype>& starts) {
    QString shown;
    shown.reserve(text.size() + text.size() / CellTextBox::PieceLength + 1);
    starts.assign(1, 0);
    qsizetype run = 0;
    for (qsizetype i = 0; i < text.size();) {
        const QChar c = text.at(i);
        if (c == u'\r' && i + 1 < text.size() && text.at(i + 1) == u'\n') {
            shown += QStringLiteral("\r\n");
            i += 2;
        } else if (c == u'\n' || c == u'\r' || c == QChar::ParagraphSeparator) {
            shown += c;
            ++i;
        } else {
            if (run >= CellTextBox::PieceLength && !c.isLowSurrogate()) {
                shown += u'\n';
                starts.push_back(i);
                run = 0;
            }
            shown += c;
            ++i;
            ++run;
            continue;
        }
        starts.push_back(i);
        run = 0;
    }
    return shown;
}

} // namespace

CellTextBox::CellTextBox(const QString& text, QWidget* parent) : QPlainTextEdit(parent), text_(text) {
    setReadOnly(true);
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    setLineWrapMode(QPlainTextEdit::WidgetWidth);
    // Undo records would only cost memory for a text nobody edits.
    setUndoRedoEnabled(false);
    setPlainText(Paragraphs(text_, starts_));
}

qsizetype CellTextBox::CellOffset(int position) const {
    const QTextBlock block = document()->findBlock(position);
    if (!block.isValid())
        return text_.size();
    const qsizetype start = starts_[static_cast<std::size_t>(block.blockNumber())];
    return std::min(start + (position - block.position()), text_.size());
}

QMimeData* CellTextBox::createMimeDataFromSelection() const {
    const QTextCursor cursor = textCursor();
    // Should the document have split the text otherwise, its own copy is the safer one.
    if (!cursor.hasSelection() || static_cast<std::size_t>(document()->blockCount()) != starts_.size())
        return QPlainTextEdit::createMimeDataFromSelection();
    const qsizetype from = CellOffset(cursor.selectionStart());
    const qsizetype to = CellOffset(cursor.selectionEnd());
    auto* data = new QMimeData;
    data->setText(text_.mid(from, to - from));
    return data;
}

CellViewer::CellViewer(const QString& title, const QString& text, QWidget* parent)
    : QDialog(parent), text_(new CellTextBox(text, this)) {
    setObjectName(QStringLiteral("单元格查看"));
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(title);
    text_->setObjectName(QStringLiteral("单元格内容"));

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::close);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(text_);
    layout->addWidget(buttons);
    resize(640, 420);
}

} // namespace gleaner
