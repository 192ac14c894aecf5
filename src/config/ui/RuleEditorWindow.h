#pragma once
// The rule editor "编辑规则": the rules file "采集配置.txt" of the program folder as a form of every key
// (the first tab) and as its whole plain text (the second), both editing the same file, saved back
// whole by "保存" in the encoding the file was read in.

#include "text/SettingsEncoding.h"

#include <QString>
#include <QWidget>

#include <functional>
#include <string>

class QPlainTextEdit;
class QPushButton;
class QTabWidget;

namespace gleaner {

class RuleForm;

class RuleEditorWindow final : public QWidget {
    Q_OBJECT
public:
    /// programDir: the program folder (UTF-8), whose rules file the runs read; the current directory
    /// plays no part. Loads the file at once. With a parent it is a window of its own that the parent
    /// owns.
    explicit RuleEditorWindow(std::string programDir, QWidget* parent = nullptr);

    /// programDir + "/采集配置.txt".
    const std::string& RulesPath() const { return rulesPath_; }

    /// Opens the element picker on the first list page for this editor (the window program sets it;
    /// without it there is no "可视化选取" button). The picker writes back through ApplyPickedRule and
    /// ApplyPickedField.
    using PickerOpener = std::function<void(RuleEditorWindow& editor, const QString& firstPageUrl)>;
    static void SetPickerOpener(PickerOpener opener);
    /// A picked rules key's value into the form (shown on its tab).
    void ApplyPickedRule(const QString& key, const QString& value);
    /// A picked field into the form's [字段规则] table.
    void ApplyPickedField(int column, const QString& name, const QString& rule);
    /// The first list page the rules name now: [第一页网址], else the page [起始页].
    QString FirstPageUrl() const;

public slots:
    /// Writes the box's text over the file and closes the window. When the file cannot be written
    /// the window stays open with the text and says so in a message box ("保存失败：采集配置.txt " + why).
    /// Returns whether the file was written.
    bool Save();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void Load();
    /// The file's text as the current tab has it (the form's changes written into the text).
    QString CurrentText() const;
    void TabChanged(int index);

    std::string programDir_;
    std::string rulesPath_;
    QTabWidget* tabs_ = nullptr;
    RuleForm* form_ = nullptr;
    int shownTab_ = 0;
    QPlainTextEdit* edit_ = nullptr;
    QPushButton* saveButton_ = nullptr;
    // The file as loaded: unchanged text is written back as exactly these bytes, and an edited text
    // gets the file's line ends and encoding back.
    std::string loadedBytes_;
    QString loadedText_;
    SettingsEncoding encoding_ = SettingsEncoding::Codepage;
    bool crlf_ = true;
};

} // namespace gleaner
