#pragma once
// Message boxes and the save dialog of the main window, with a seam so a test can answer them in
// advance instead of meeting a real modal dialog.

#include "output/SpreadsheetExport.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <deque>
#include <functional>
#include <optional>
#include <utility>

class QWidget;

namespace gleaner {

/// A plain message box with an OK button. While a recorder is installed the text goes to it instead
/// and the call returns at once.
void ShowMessageBox(QWidget* parent, const QString& text);
/// Installs (or, with an empty function, removes) the recorder of message boxes. UI thread only.
void SetMessageBoxRecorder(std::function<void(const QString& text)> recorder);

/// A question with the buttons "是" and "否"; true for "是". While an answerer is installed it is
/// asked instead, and its answer returned at once.
bool AskYesNo(QWidget* parent, const QString& text);
/// Installs (or, with an empty function, removes) the answerer of questions. UI thread only.
void SetQuestionAnswerer(std::function<bool(const QString& text)> answerer);

/// One line of text asked for, preset filled in; nullopt when cancelled. While an answerer is
/// installed it is asked instead (with the label and the preset), and its answer returned at once.
std::optional<QString> AskText(QWidget* parent, const QString& label, const QString& preset);
/// The same under a title of its own (a task's name).
std::optional<QString> AskText(QWidget* parent, const QString& title, const QString& label, const QString& preset);
/// Installs (or, with an empty function, removes) the answerer of AskText. UI thread only.
void SetTextAnswerer(std::function<std::optional<QString>(const QString& label, const QString& preset)> answerer);

/// The export's save dialog's answer: the file, its suffix completed, and the format to write.
struct ExportFileChoice {
    QString file;
    ExportFormat format = ExportFormat::Xlsx;
};

/// "通用对话框1": the save-file dialog of the export. It offers the three formats (the first the
/// default), asks before overwriting, and never moves the process's current directory: it keeps
/// its own last folder, the program folder at first.
class SaveFileDialog : public QObject {
    Q_OBJECT
public:
    SaveFileDialog(QWidget* owner, const QString& startFolder);
    /// "Excel 工作簿 (*.xlsx)", "Excel 97-2003 工作簿 (*.xls)", "CSV UTF-8 (*.csv)", in the order of
    /// the ExportFormat values.
    static QStringList NameFilters();
    /// The folder the next dialog opens in.
    QString Folder() const { return folder_; }
    /// The chosen file and format (a typed suffix of the three wins over the chosen type, a name
    /// without one gets the type's), or nullopt when the user cancelled.
    std::optional<ExportFileChoice> AskExportFile();
    /// Answers the next AskExportFile without a dialog, as if `path` were typed with the type
    /// `typeIndex` chosen; an empty path for "cancel".
    void SetNextAnswer(const QString& path, int typeIndex = 0) { answers_.push_back({path, typeIndex}); }

private:
    std::optional<ExportFileChoice> Resolve(const QString& typed, int typeIndex);

    QWidget* owner_;
    QString folder_;
    std::deque<std::pair<QString, int>> answers_;
};

} // namespace gleaner
