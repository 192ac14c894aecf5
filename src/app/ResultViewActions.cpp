/*
 * Adds two actions to a result view. Copy writes every selected cell's whole text as tab- and
 * newline-separated fields, and a double click opens a CellViewer on one cell. The actions object
 * is a child of the view, so it is destroyed with it.
 */
#include "app/ResultViewActions.h"

#include "app/CellViewer.h"
#include "app/ResultListModel.h"

#include <QAbstractItemView>
#include <QClipboard>
#include <QGuiApplication>
#include <QItemSelectionModel>
#include <QKeyEvent>

#include <algorithm>

namespace gleaner {
namespace {

// Models without FullTextRole fall back to the possibly shortened display text.
QString WholeText(const QModelIndex& index) {
    const QVariant full = index.data(ResultListModel::FullTextRole);
    return full.isValid() ? full.toString() : index.data(Qt::DisplayRole).toString();
}

// A field holding a tab, line break or quote is quoted with its quotes doubled, so a"b becomes
// "a""b". This keeps a pasted grid in its rows and columns.
QString Field(const QString& text) {
    if (!text.contains(QLatin1Char('\t')) && !text.contains(QLatin1Char('\n')) && !text.contains(QLatin1Char('\r')) &&
        !text.contains(QLatin1Char('"')))
        return text;
    QString quoted = text;
    quoted.replace(QLatin1Char('"'), QLatin1String("\"\""));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

} // namespace

QString SelectedCellsText(const QAbstractItemView& view) {
    const QItemSelectionModel* selection = view.selectionModel();
    if (!selection)
        return {};
    QModelIndexList cells = selection->selectedIndexes();
    // The selection comes in the order it was made, so it is sorted by row, then column.
    std::sort(cells.begin(), cells.end(), [](const QModelIndex& a, const QModelIndex& b) {
        return a.row() != b.row() ? a.row() < b.row() : a.column() < b.column();
    });
    QString text;
    int row = -1;
    for (const QModelIndex& cell : cells) {
        // Rows with fewer selected cells produce fewer fields, since unselected cells are skipped.
        if (row >= 0)
            text += cell.row() == row ? QLatin1Char('\t') : QLatin1Char('\n');
        row = cell.row();
        text += Field(WholeText(cell));
    }
    return text;
}

ResultViewActions::ResultViewActions(QAbstractItemView* view) : QObject(view), view_(view) {
    view_->installEventFilter(this);
    connect(view_, &QAbstractItemView::doubleClicked, this, [this](const QModelIndex& index) { OpenViewer(index); });
}

CellViewer* ResultViewActions::OpenViewer(const QModelIndex& index) {
    if (!index.isValid())
        return nullptr;
    const QString column = view_->model()->headerData(index.column(), Qt::Horizontal).toString();
    const QString title = QStringLiteral("第%1行 列%2").arg(index.row() + 1).arg(column);
    // The viewer is parented to the window, which owns it.
    auto* viewer = new CellViewer(title, WholeText(index), view_->window());
    viewer->show();
    return viewer;
}

bool ResultViewActions::eventFilter(QObject* watched, QEvent* event) {
    // The view's own copy takes only the current cell.
    if (watched == view_ && event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent*>(event)->matches(QKeySequence::Copy)) {
        QGuiApplication::clipboard()->setText(SelectedCellsText(*view_));
        // Consuming the key stops the view's own copy from overwriting the clipboard.
        return true;
    }
    return QObject::eventFilter(watched, event);
}

} // namespace gleaner
