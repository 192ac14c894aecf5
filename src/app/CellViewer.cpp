#include "app/CellViewer.h"

#include <QDialogButtonBox>
#include <QPlainTextEdit>
#include <QVBoxLayout>

namespace gleaner {

CellViewer::CellViewer(const QString& title, const QString& text, QWidget* parent)
    : QDialog(parent), text_(new QPlainTextEdit(this)) {
    setObjectName(QStringLiteral("单元格查看"));
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(title);

    text_->setObjectName(QStringLiteral("单元格内容"));
    text_->setReadOnly(true);
    text_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    text_->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    // Undo records would only cost memory for a text nobody edits.
    text_->setUndoRedoEnabled(false);
    text_->setPlainText(text);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::close);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(text_);
    layout->addWidget(buttons);
    resize(640, 420);
}

} // namespace gleaner
