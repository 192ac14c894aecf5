#pragma once
// A read-only window with one cell's whole text, selectable and copyable. Non-modal; it deletes
// itself when closed.

#include <QDialog>
#include <QPlainTextEdit>

#include <vector>

namespace gleaner {

/// The viewer's text box. Wrapping a line costs time that grows with the square of its length,
/// so a line of a megabyte would freeze the window: lines are shown in paragraphs of at most
/// PieceLength characters. What is copied is the cell's own text, without those breaks.
class CellTextBox final : public QPlainTextEdit {
    Q_OBJECT
public:
    static constexpr qsizetype PieceLength = 10000;

    CellTextBox(const QString& text, QWidget* parent);
    /// The cell's text as given.
    const QString& CellText() const { return text_; }

protected:
    QMimeData* createMimeDataFromSelection() const override;

private:
    qsizetype CellOffset(int position) const;

    QString text_;
    std::vector<qsizetype> starts_; // where in text_ each paragraph of the box starts
};

class CellViewer final : public QDialog {
    Q_OBJECT
public:
    /// title: names the cell ("第3行 列2"); text: its whole text.
    CellViewer(const QString& title, const QString& text, QWidget* parent = nullptr);
    /// "单元格内容": the text box.
    CellTextBox* TextBox() const { return text_; }

private:
    CellTextBox* text_;
};

} // namespace gleaner
