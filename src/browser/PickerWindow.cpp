/*
 * Hosts a web view whose every loaded page gets an injected picking script, beside a panel that
 * turns each pick into rule text for the Target callbacks. The page script reports through console
 * messages prefixed "gleaner-", which PickerPage hands to OnMessage as a kind and a JSON body.
 * OnMessage stores the selector, count and first link, refreshes the panel and emits the signals.
 * Each pick is then re-counted off the UI thread against a plain download of the page, with a
 * generation counter so only the newest check lands. SetMode switches between list picks and field
 * picks and always drops the current pick.
 */
#include "browser/PickerWindow.h"

#include "browser/WebEngineScript.h"
#include "http/HttpFetch.h"
#include "page/PageDecoder.h"
#include "page/PageRule.h"
#include "page/ParsedPage.h"

#include <QComboBox>
#include <QFile>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QSplitter>
#include <QVBoxLayout>
#include <QWebEnginePage>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineView>

#include <thread>

namespace gleaner {

namespace {

// Reads the picker script from the Qt resource once per window; if the resource cannot be opened
// the string is empty and an empty script is injected.
QString PickerSource() {
    QFile file(QStringLiteral(":/gleaner/PickerScript.js"));
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

} // namespace

// Reads the page side's reports off the console.
class PickerWindow::PickerPage final : public QWebEnginePage {
public:
    explicit PickerPage(PickerWindow* window) : QWebEnginePage(window), window_(window) {}

protected:
    // Messages have the form "gleaner-<kind>:<json>". The prefix is 8 units long, so colon > 8
    // demands a non-empty kind: for "gleaner-pick:{...}" the colon sits at 12, the kind is mid(8,
    // 4) = "pick" and the JSON is everything after the colon.
    void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel, const QString& message, int, const QString&) override {
        if (!message.startsWith(QLatin1String("gleaner-")))
            return;
        const qsizetype colon = message.indexOf(QLatin1Char(':'));
        if (colon > 8)
            window_->OnMessage(message.mid(8, colon - 8), message.mid(colon + 1));
    }

private:
    // The owning window; the page is created with the window as its QObject parent, so it never
    // outlives this pointer.
    PickerWindow* window_;
};

PickerWindow::PickerWindow(const QUrl& firstPage, Target target, QWidget* parent)
    : QWidget(parent, Qt::Window), target_(std::move(target)) {
    setObjectName(QStringLiteral("可视化选取"));
    setWindowTitle(QStringLiteral("可视化选取"));
    // Closing deletes the window; the QPointer taken in CheckDirect is what keeps a late answer
    // from touching it afterwards.
    setAttribute(Qt::WA_DeleteOnClose);

    view_ = new QWebEngineView();
    view_->setObjectName(QStringLiteral("选取网页"));
    // The window, not the view, parents the page; the view only displays it.
    page_ = new PickerPage(this);
    view_->setPage(page_);
    // Into every page the pane loads, once its document is there.
    QWebEngineScript script;
    script.setName(QStringLiteral("gleaner-picker"));
    script.setSourceCode(PickerSource());
    script.setInjectionPoint(QWebEngineScript::DocumentReady);
    script.setWorldId(QWebEngineScript::MainWorld);
    // Top frame only; the script's own "frame" report is what tells the user that framed elements
    // cannot be picked.
    script.setRunsOnSubFrames(false);
    page_->scripts().insert(script);

    auto* panel = new QWidget();
    auto* side = new QVBoxLayout(panel);
    state_ = new QLabel(QStringLiteral("点击页面中的一个标题"), panel);
    state_->setObjectName(QStringLiteral("选取状态"));
    state_->setWordWrap(true);
    selectorEdit_ = new QLineEdit(panel);
    selectorEdit_->setObjectName(QStringLiteral("选择器"));
    selectorEdit_->setReadOnly(true);
    direct_ = new QLabel(panel);
    direct_->setObjectName(QStringLiteral("直接下载核对"));
    direct_->setWordWrap(true);
    asLinks_ = new QPushButton(QStringLiteral("设为列表链接"), panel);
    asLinks_->setObjectName(QStringLiteral("设为列表链接"));
    asItems_ = new QPushButton(QStringLiteral("设为列表项"), panel);
    asItems_->setObjectName(QStringLiteral("设为列表项"));
    openContent_ = new QPushButton(QStringLiteral("打开第一个内容页"), panel);
    openContent_->setObjectName(QStringLiteral("打开第一个内容页"));
    auto* fields = new QFormLayout();
    column_ = new QSpinBox(panel);
    column_->setObjectName(QStringLiteral("字段列"));
    // Same 1-15 range as the Target's field columns; the field button's advance is capped at the
    // same 15.
    column_->setRange(1, 15);
    name_ = new QLineEdit(panel);
    name_->setObjectName(QStringLiteral("字段名称"));
    value_ = new QComboBox(panel);
    value_->setObjectName(QStringLiteral("字段取值"));
    // Editable so any attribute can be typed as "属性:<name>"; FieldRule cuts off that three-unit
    // prefix.
    value_->setEditable(true);
    value_->addItems({QStringLiteral("文本"), QStringLiteral("HTML"), QStringLiteral("属性:href"), QStringLiteral("属性:src")});
    asField_ = new QPushButton(QStringLiteral("设为字段"), panel);
    asField_->setObjectName(QStringLiteral("设为字段"));
    fields->addRow(QStringLiteral("列"), column_);
    fields->addRow(QStringLiteral("名称"), name_);
    fields->addRow(QStringLiteral("取值"), value_);
    auto* cancel = new QPushButton(QStringLiteral("重新选取 (Esc)"), panel);
    cancel->setObjectName(QStringLiteral("重新选取"));
    side->addWidget(state_);
    side->addWidget(selectorEdit_);
    side->addWidget(direct_);
    side->addWidget(asLinks_);
    side->addWidget(asItems_);
    side->addWidget(openContent_);
    side->addSpacing(12);
    side->addLayout(fields);
    side->addWidget(asField_);
    side->addStretch();
    side->addWidget(cancel);

    auto* split = new QSplitter(this);
    split->addWidget(view_);
    split->addWidget(panel);
    split->setStretchFactor(0, 1);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(split);

    // A pick exists exactly when selector_ is non-empty; SetMode and a "cancel" report empty it.
    const auto ready = [this] { return !selector_.isEmpty(); };
    // The pick as a list rule; a page that scripts build is taken as the browser built it.
    const auto setListRule = [this, ready](const QString& key) {
        if (!ready() || !target_.setRule)
            return;
        target_.setRule(key, QStringLiteral("css:") + selector_);
        // directCount_ is -1 until the plain-download check for this pick ends; when it is known
        // and differs from the browser's count, the render rule is written too. A failed check
        // stores 0, so with a browser count above 0 it also counts as a difference.
        if (directCount_ >= 0 && directCount_ != count_)
            target_.setRule(QStringLiteral("渲染页面"), QStringLiteral("1"));
    };
    connect(asLinks_, &QPushButton::clicked, this, [setListRule] { setListRule(QStringLiteral("二级页面规则")); });
    connect(asItems_, &QPushButton::clicked, this, [setListRule] { setListRule(QStringLiteral("列表项规则")); });
    // The column advances and the name clears even when nothing was written (no pick or no
    // callback), e.g. column 4 becomes 5; at 15 it stays 15.
    connect(asField_, &QPushButton::clicked, this, [this, ready] {
        if (ready() && target_.setField)
            target_.setField(column_->value(), name_->text().trimmed(), FieldRule());
        column_->setValue(std::min(15, column_->value() + 1));
        name_->clear();
    });
    connect(openContent_, &QPushButton::clicked, this, [this] {
        if (firstHref_.isEmpty())
            return;
        // Field mode is set before the load, so the "ready" report from the content page tells the
        // script 'field'; SetMode keeps firstHref_, so the link stays available.
        SetMode(true);
        page_->load(QUrl(firstHref_));
    });
    connect(cancel, &QPushButton::clicked, this,
            [this] { page_->runJavaScript(QStringLiteral("window.__gleanerPicker && __gleanerPicker.clear();")); });
    connect(page_, &QWebEnginePage::loadFinished, this, [this](bool ok) {
        // Only failures are reported here; a successful load is announced by the script's "ready"
        // report instead.
        if (!ok)
            state_->setText(QStringLiteral("页面没有打开：") + page_->url().toString());
    });
    // Starts in list mode with no link, so the open-content button starts disabled.
    SetMode(false);
    resize(1200, 800);
    page_->load(firstPage);
}

PickerWindow::~PickerWindow() = default;

QWebEnginePage* PickerWindow::Page() const { return page_; }

// Every mode change resets the pick: no selector, count 0, direct count unknown, empty fields.
void PickerWindow::SetMode(bool field) {
    fieldMode_ = field;
    asLinks_->setEnabled(!field);
    asItems_->setEnabled(!field);
    // Needs a link left by an earlier list pick; in field mode it is always off.
    openContent_->setEnabled(!field && !firstHref_.isEmpty());
    asField_->setEnabled(field);
    selector_.clear();
    count_ = 0;
    directCount_ = -1;
    selectorEdit_->clear();
    direct_->clear();
    state_->setText(field ? QStringLiteral("点击标题、正文、时间或作者，设为字段") : QStringLiteral("点击页面中的一个标题"));
}

// Maps the value box to a rule: "HTML" gives "css:<sel>::html", "属性:href" gives
// "css:<sel>::attr(href)", and "文本" or any other text gives plain "css:<sel>".
QString PickerWindow::FieldRule() const {
    const QString value = value_->currentText().trimmed();
    if (value == QLatin1String("HTML"))
        return QStringLiteral("css:") + selector_ + QStringLiteral("::html");
    if (value.startsWith(QStringLiteral("属性:")))
        return QStringLiteral("css:") + selector_ + QStringLiteral("::attr(") + value.mid(3).trimmed() + QLatin1Char(')');
    return QStringLiteral("css:") + selector_;
}

void PickerWindow::OnMessage(const QString& kind, const QString& json) {
    // A body that is not a JSON object yields an empty object, so every value below reads as empty
    // or 0.
    const QJsonObject data = QJsonDocument::fromJson(json.toUtf8()).object();
    if (kind == QLatin1String("ready")) {
        // The page address the script reports is what CheckDirect downloads.
        pageUrl_ = QUrl(data.value(QStringLiteral("url")).toString());
        // Sent after every load, because each new document gets a fresh script that does not know
        // the mode.
        page_->runJavaScript(QStringLiteral("__gleanerPicker.setMode('%1');")
                                 .arg(fieldMode_ ? QStringLiteral("field") : QStringLiteral("list")));
        emit Ready();
        return;
    }
    if (kind == QLatin1String("frame")) {
        state_->setText(QStringLiteral("框架中的元素不能选取：请打开框架自己的网页"));
        emit Picked();
        return;
    }
    if (kind == QLatin1String("cancel")) {
        // Keeps the mode but clears the pick, as the cancel button does.
        SetMode(fieldMode_);
        emit Picked();
        return;
    }
    // Unknown kinds are ignored without emitting anything.
    if (kind != QLatin1String("pick"))
        return;
    selector_ = data.value(QStringLiteral("selector")).toString();
    count_ = data.value(QStringLiteral("count")).toInt();
    // Only list picks update the link, so picks on the content page do not replace the link it was
    // opened from.
    if (!fieldMode_) {
        firstHref_ = data.value(QStringLiteral("href")).toString();
        openContent_->setEnabled(!firstHref_.isEmpty());
    }
    selectorEdit_->setText(selector_);
    // Shows the start of a long selector rather than its end.
    selectorEdit_->setCursorPosition(0);
    QStringList texts;
    for (const QJsonValue& t : data.value(QStringLiteral("texts")).toArray())
        texts << t.toString();
    // With count 3 and texts "a", "b" this reads "选中3项：a | b"; without texts only "选中3项".
    state_->setText(QStringLiteral("选中%1项").arg(count_) +
                    (texts.isEmpty() ? QString() : QStringLiteral("：") + texts.join(QStringLiteral(" | "))));
    emit Picked();
    // Picked comes first; DirectChecked follows later from the background check.
    CheckDirect();
}

// The pick's selector on the page as a plain download takes it: a page that scripts build differs.
void PickerWindow::CheckDirect() {
    directCount_ = -1;
    direct_->setText(QStringLiteral("正在核对直接下载的页面……"));
    // Each check takes a new generation, and the UI-thread callback drops any answer from an older
    // one: if pick A took 4 and pick B took 5, A's late answer sees 5 and is discarded.
    const int generation = ++checkGeneration_;
    // The worker gets only copied values, never the window's members or widgets.
    const Text address = pageUrl_.toString().toStdString();
    const Text rule = FromUtf16((QStringLiteral("css:") + selector_).toStdU16String());
    QPointer<PickerWindow> self(this);
    try {
        std::thread([self, generation, address, rule] {
            int found = -1;
            // Download, decoding and selector matching all run on the worker thread; found stays
            // -1 if any step fails.
            FetchResult page = FetchPage(address, {.retries = 1});
            if (page) {
                const DecodedPage decoded = DecodePage(page.body, page.contentType);
                PageRule compiled;
                Text problem;
                if (compiled.Compile(rule, problem)) {
                    const PageSubject subject(decoded.text);
                    found = static_cast<int>(compiled.Elements(subject).size());
                }
            }
            // Posted back to the UI thread; only there are the window and its widgets read or
            // changed, after the QPointer and generation tests.
            detail::PostToUiThread([self, generation, found] {
                if (!self || generation != self->checkGeneration_)
                    return;
                // A failed check is stored as 0, so after any finished check DirectCount is never
                // -1; the label text tells failure from a real zero.
                self->directCount_ = found < 0 ? 0 : found;
                if (found < 0)
                    self->direct_->setText(QStringLiteral("直接下载这一页失败，无法核对"));
                else if (found == self->count_)
                    self->direct_->setText(QStringLiteral("直接下载时也选中%1项").arg(found));
                else
                    self->direct_->setText(QStringLiteral("直接下载时选中%1项，与浏览器中不同：页面由脚本生成，设定时会一并设 [渲染页面] 1")
                                               .arg(found));
                // Emitted for all three outcomes, failure included.
                emit self->DirectChecked();
            });
        }).detach();
    } catch (const std::system_error&) {
        // When no thread can be started, directCount_ stays -1 and DirectChecked is never emitted
        // for this pick.
        direct_->setText(QStringLiteral("无法核对"));
    }
}

} // namespace gleaner
