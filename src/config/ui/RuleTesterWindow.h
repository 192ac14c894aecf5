#pragma once
// The rule tester window "测试规则": the rule editor's current text tried on the first list page on a
// worker thread, with the matches in tables and what went wrong in the status line.

#include <QString>
#include <QWidget>

#include <memory>
#include <string>

class QLabel;
class QLineEdit;
class QTableWidget;

namespace gleaner {

struct RuleTestReport;
struct RuleTestTable;

class RuleTesterWindow final : public QWidget {
    Q_OBJECT
public:
    /// programDir: the program folder (UTF-8 path). With a parent it is a window of its own that
    /// the parent owns.
    explicit RuleTesterWindow(std::string programDir, QWidget* parent = nullptr);
    ~RuleTesterWindow() override;

    /// Starts testing the rules text at once and returns; a test still going is cancelled and its
    /// report never shown.
    void Test(const QString& rulesText);
    /// True from Test until its report is shown.
    bool Testing() const { return job_ != nullptr; }

signals:
    /// The report of the last Test is shown.
    void Tested();

private:
    struct Job;
    void Show(const RuleTestReport& report);
    void Detach();

    std::string programDir_;
    std::shared_ptr<Job> job_;
    QLabel* status_ = nullptr;
    QLabel* notes_ = nullptr;
    QLineEdit* listAddress_ = nullptr;
    QTableWidget* listTable_ = nullptr;
    QWidget* contentPart_ = nullptr;
    QLineEdit* contentAddress_ = nullptr;
    QTableWidget* contentTable_ = nullptr;
};

/// Opens owner's tester window (or brings back the one it has) and tests rulesText in it.
RuleTesterWindow* OpenRuleTester(QWidget* owner, const QString& rulesText, const std::string& programDir);

} // namespace gleaner
