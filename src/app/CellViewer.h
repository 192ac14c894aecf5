#pragma once
// A read-only window with one cell's whole text, selectable and copyable. Non-modal; it deletes
// itself when closed.

#include <QDialog>

class QPlainTextEdit;

namespace gleaner {

class CellViewer final : public QDialog {
    Q_OBJECT
public:
    /// title: names the cell ("第3行 列2"); text: its whole text.
    CellViewer(const QString& title, const QString& text, QWidget* parent = nullptr);
    /// "单元格内容": the text box.
    QPlainTextEdit* TextBox() const { return text_; }

private:
    QPlainTextEdit* text_;
};

} // namespace gleaner
