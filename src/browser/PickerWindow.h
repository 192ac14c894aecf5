#pragma once
// The element picker "可视化选取": the first list page in a browser pane of its own, where hovering
// outlines an element and a click picks it. On a list page a pick is widened to every item of the
// same kind (a CSS selector), checked against the page as a plain download takes it, and written
// into the rule editor as [二级页面规则] or [列表项规则]; on a content page a pick names one field.

#include <QPointer>
#include <QString>
#include <QUrl>
#include <QWidget>

#include <functional>
#include <memory>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QWebEnginePage;
class QWebEngineView;

namespace gleaner {

class PickerWindow final : public QWidget {
    Q_OBJECT
public:
    /// Where picks go: a rules key and its value, or a field (column 1-15, its name, its rule).
    struct Target {
        std::function<void(const QString& key, const QString& value)> setRule;
        std::function<void(int column, const QString& name, const QString& rule)> setField;
    };
    PickerWindow(const QUrl& firstPage, Target target, QWidget* parent = nullptr);
    ~PickerWindow() override;

    QWebEnginePage* Page() const;
    /// The selector of the pick shown now (empty before the first), and how many elements the page
    /// in the pane has for it.
    QString Selector() const { return selector_; }
    int Count() const { return count_; }
    /// How many elements the selector picks in the page as a plain download takes it; -1 until known.
    int DirectCount() const { return directCount_; }
    /// True while the pane shows a content page (picks name one field).
    bool FieldMode() const { return fieldMode_; }

signals:
    /// The page side is ready for picks (after every page load).
    void Ready();
    /// A pick (or a cancelled one) is shown.
    void Picked();
    /// DirectCount is known for the pick shown.
    void DirectChecked();

private:
    class PickerPage;
    void OnMessage(const QString& kind, const QString& json);
    void CheckDirect();
    void SetMode(bool field);
    QString FieldRule() const;

    QWebEngineView* view_ = nullptr;
    PickerPage* page_ = nullptr;
    Target target_;
    QLabel* state_ = nullptr;
    QLineEdit* selectorEdit_ = nullptr;
    QLabel* direct_ = nullptr;
    QPushButton* asLinks_ = nullptr;
    QPushButton* asItems_ = nullptr;
    QPushButton* openContent_ = nullptr;
    QSpinBox* column_ = nullptr;
    QLineEdit* name_ = nullptr;
    QComboBox* value_ = nullptr;
    QPushButton* asField_ = nullptr;
    QString selector_;
    QString firstHref_;
    QUrl pageUrl_;
    int count_ = 0;
    int directCount_ = -1;
    int checkGeneration_ = 0;
    bool fieldMode_ = false;
};

} // namespace gleaner
