#pragma once
// The rule editor's form: every key of the rules file with its label, a line of help and a control
// of its kind, grouped. It reads the keys out of the editor's text and writes back only the keys
// the user changed, so everything else in the file (unknown keys, notes, their bytes) stays.

#include <QString>
#include <QWidget>

#include <functional>
#include <map>
#include <string>

class QLabel;
class QTableWidget;

namespace gleaner {

struct RuleKeyInfo;
struct FieldRuleParts;

class RuleForm final : public QWidget {
    Q_OBJECT
public:
    explicit RuleForm(QWidget* parent = nullptr);

    /// Shows the values of every key in `text` (the editor's text, lines ended by "\n").
    void Load(const QString& text);
    /// `text` with the value of every key changed since Load written into it.
    QString Apply(const QString& text) const;
    /// What the form refuses among the values changed since Load, one line a field ("结束页：…");
    /// empty when every changed value can work. Every problem is shown beside its field.
    QStringList Problems() const;
    /// Shows value for the key (UTF-8 name), as if the user had entered it; false for a key the form
    /// does not have.
    bool SetValue(const QString& key, const QString& value);
    /// Sets field `column` (1-15) of [字段规则] to rule, with its name: the row of that column, or a new one.
    void SetField(int column, const QString& name, const QString& rule);
    /// Called with the key when the 测试 button beside a rule is clicked.
    void SetTestHandler(std::function<void(const QString& key)> handler) { testHandler_ = std::move(handler); }

private:
    struct Field {
        const RuleKeyInfo* info = nullptr;
        std::function<QString()> value;          // the value as the file would hold it
        std::function<void(const QString&)> set; // shows a value read from the file
        QLabel* problem = nullptr;               // beside the control
        QString loaded;                          // value() right after Load
    };

    QWidget* MakeControl(const RuleKeyInfo& info, Field& field);
    QWidget* MakeRule(const RuleKeyInfo& info, Field& field);
    QWidget* MakeFields(Field& field);
    void Check();
    QString Names() const; // [字段名称] as the table has it
    std::function<void(int, const QString&, const FieldRuleParts&)> addRow_;

    std::map<std::string, Field> fields_; // by key (UTF-8)
    QTableWidget* table_ = nullptr;       // [字段规则]
    QString loadedNames_;                 // [字段名称] as Load showed it
    bool loading_ = false;
    std::function<void(const QString&)> testHandler_;
};

/// A [字段规则] line's rule split the way the form shows it, and put together again.
struct FieldRuleParts {
    QString kind;   // 正则, CSS, XPath, 前后截取, 自动
    QString rule;   // without its prefix and without the part the value choice stands for
    QString value;  // 文本, 自身文字, HTML, or 属性:NAME (selectors only)
};
FieldRuleParts SplitFieldRule(const QString& rule);
QString JoinFieldRule(const FieldRuleParts& parts);

} // namespace gleaner
