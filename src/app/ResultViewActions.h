#pragma once
// What the result list "超级列表框1" does beyond showing rows: a double click on a cell opens the
// cell's whole text in a CellViewer, and Ctrl+C copies the selected cells as tab-separated text.

#include <QObject>
#include <QString>

class QAbstractItemView;
class QModelIndex;

namespace gleaner {

class CellViewer;

/// The selected cells of the view's model (their whole text, ResultListModel::FullTextRole when the
/// model gives it), row by row in order: cells of a row joined by tabs, rows by "\n". A cell that
/// holds a tab, a line break or a double quote is quoted as spreadsheets read it ("" for ").
QString SelectedCellsText(const QAbstractItemView& view);

class ResultViewActions final : public QObject {
    Q_OBJECT
public:
    /// Installs itself on view and belongs to it.
    explicit ResultViewActions(QAbstractItemView* view);
    /// Opens the viewer for one cell (what a double click does) and returns it.
    CellViewer* OpenViewer(const QModelIndex& index);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QAbstractItemView* view_;
};

} // namespace gleaner
