#pragma once
// The publishing settings window "发布配置": the six values and the 是否发布 choice of
// "发布配置.txt" in the program folder, written back whole by "保存".

#include <QWidget>

#include <QList>

#include <functional>
#include <string>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace gleaner {

class PublishSettingsWindow final : public QWidget {
    Q_OBJECT
public:
    /// Loads the file of programDir at once (empty: the folder of the executable). With a parent it
    /// is still a window of its own, which the parent owns.
    explicit PublishSettingsWindow(const std::string& programDir = {}, QWidget* parent = nullptr);

    const std::string& ProgramDir() const { return programDir_; }

    /// Receives the window's messages instead of a message box (tests answer them this way).
    void SetMessageSink(std::function<void(const QString& text)> sink) { messageSink_ = std::move(sink); }

public slots:
    /// Checks the address and the column id first: a bad one is named in a message, the window
    /// stays open and nothing is written. Otherwise writes the seven lines and the switches and
    /// closes the window, also when the write failed. Returns whether the file was written.
    bool Save();
    /// "测试连接": checks the WordPress values as they stand in the boxes on a thread of its own and
    /// shows the verdict in the label "测试结果" (the button waits meanwhile).
    void TestConnection();

private:
    void Load();
    void Refuse(QWidget* field, const QString& text);
    void ShowTarget();
    void TakeWordPressValues(struct PublishSettings& s) const;

    std::string programDir_;
    QLineEdit* address_ = nullptr;
    QLineEdit* account_ = nullptr;
    QLineEdit* password_ = nullptr;
    QLineEdit* columnId_ = nullptr;
    QLineEdit* tags_ = nullptr;
    QLineEdit* keywords_ = nullptr;
    QComboBox* publish_ = nullptr;
    QPushButton* saveButton_ = nullptr;
    QCheckBox* onlyNew_ = nullptr;
    QCheckBox* publishAfterRun_ = nullptr;
    QCheckBox* remotePictures_ = nullptr;
    QComboBox* target_ = nullptr;
    QLineEdit* wpAddress_ = nullptr;
    QLineEdit* wpUser_ = nullptr;
    QLineEdit* wpPassword_ = nullptr;
    QLineEdit* category_ = nullptr;
    QComboBox* postStatus_ = nullptr;
    QLineEdit* titleColumn_ = nullptr;
    QLineEdit* bodyColumn_ = nullptr;
    QLineEdit* timeColumn_ = nullptr;
    QLineEdit* tagColumn_ = nullptr;
    QPushButton* testButton_ = nullptr;
    QLabel* verdict_ = nullptr;
    QList<QWidget*> wordPressControls_;
    std::function<void(const QString&)> messageSink_;
};

} // namespace gleaner
