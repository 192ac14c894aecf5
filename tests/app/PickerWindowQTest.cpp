// The element picker in the real browser (offscreen) over loopback pages: a click on one item title
// picks every item of the list, the same in the page as a plain download takes it; generated class
// names are left out; a page built by scripts is told apart; on a content page clicks name fields.

#include "browser/PickerWindow.h"
#include "fixtures/TestSite.h"
#include "http/CurlHandle.h"
#include "http/HttpFetch.h"
#include "page/PageRule.h"
#include "page/ParsedPage.h"

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QWebEnginePage>
#include <QtTest>

#include <vector>

using namespace gleaner;
using gleaner::test::SiteRequest;
using gleaner::test::SiteResponse;
using gleaner::test::TestSite;

namespace {

// A list page: navigation and footer links around 20 items; `itemClass` on each item's <li>.
std::string ListPage(const std::string& itemClass, bool byScript = false) {
    // Builds 20 items, item j linking to /content/j.html, so the link at index 3 is
    // /content/4.html. The date's day is j % 9 + 1 and stays one digit after the "0": j = 9 gives
    // 2024-03-01 and j = 8 gives 2024-03-09.
    std::string items;
    for (int j = 1; j <= 20; ++j)
        items += "<li class=\"" + itemClass + "\"><span class=\"d\">2024-03-0" + std::to_string(j % 9 + 1) +
                 "</span><a class=\"t\" href=\"/content/" + std::to_string(j) + ".html\">第" + std::to_string(j) +
                 "条新闻标题</a></li>";
    // The navigation links come before the list and the footer links after it. A good pick must
    // leave all of them out so that exactly 20 elements match.
    std::string html = "<html><head><meta charset=\"utf-8\"></head><body><div class=\"nav\"><a href=\"/\">首页</a>"
                       "<a href=\"/about\">关于</a></div><div id=\"main\"><ul class=\"news\">";
    // In the script variant the served list is empty and a script fills it, so the browser counts
    // 20 items where a plain download counts none.
    if (byScript) {
        // The items hold no backslash or line break, so escaping the double quotes is enough to
        // put them inside the script's double-quoted string literal.
        std::string quoted;
        for (char c : items)
            quoted += c == '"' ? std::string("\\\"") : std::string(1, c);
        // The <ul> is closed empty here, and the script that follows replaces its innerHTML once
        // it runs.
        html += "</ul></div><script>document.querySelector('ul.news').innerHTML = \"" + quoted + "\";</script>";
    } else {
        html += items + "</ul></div>";
    }
    return html + "<div class=\"footer\"><a href=\"/c\">版权</a><a href=\"/d\">联系</a></div></body></html>";
}

const char* const kContent =
    "<html><head><meta charset=\"utf-8\"></head><body><div class=\"nav\"><a href=\"/\">首页</a></div>"
    "<h1 class=\"title\">第1条新闻标题</h1><p class=\"info\"><span class=\"date\">2024-03-05 12:30</span>"
    "<span class=\"author\">作者：张三</span></p><div class=\"body\"><p>正文第一段。</p><p>正文第二段。</p></div>"
    "</body></html>";

// A 200 reply whose header names UTF-8, matching the UTF-8 bytes of every page here.
SiteResponse Html(const std::string& body) { return {200, {{"Content-Type", "text/html; charset=utf-8"}}, body}; }

// Records each call to the window's Target callbacks in order: rules as (key, value) and fields as
// (column, name, rule).
struct Recorded {
    std::vector<std::pair<QString, QString>> rules;
    std::vector<std::tuple<int, QString, QString>> fields;
};

} // namespace

// The loopback site starts once in initTestCase, and each test opens its own PickerWindow on one
// of its paths.
class PickerWindowQTest : public QObject {
    Q_OBJECT

    std::unique_ptr<TestSite> site_;

    // The callbacks capture `record` by reference, so the caller declares `record` before the
    // window; the window is then destroyed first.
    std::unique_ptr<PickerWindow> Open(const std::string& path, Recorded& record) {
        PickerWindow::Target target;
        target.setRule = [&record](const QString& k, const QString& v) { record.rules.emplace_back(k, v); };
        target.setField = [&record](int c, const QString& n, const QString& r) { record.fields.emplace_back(c, n, r); };
        auto w = std::make_unique<PickerWindow>(QUrl(QString::fromStdString(site_->Url(path))), target);
        // With delete-on-close off, the unique_ptr stays the window's only owner, so closing the
        // window cannot delete it a second time.
        w->setAttribute(Qt::WA_DeleteOnClose, false);
        w->show();
        return w;
    }
    // Waits for the page side, then clicks the n-th element the selector finds, as a user would.
    static bool ClickAfterReady(PickerWindow& w, QSignalSpy& ready, const QString& selector, int n) {
        // If Ready was already caught, the wait is skipped. A caller that wants the next page's
        // Ready must clear the spy first.
        if (ready.isEmpty() && !ready.wait(30000))
            return false;
        // The spy is made before the click, so a Picked signal sent at once is not missed.
        QSignalSpy picked(&w, &PickerWindow::Picked);
        // The selector goes inside single quotes, so it must hold none. `n` indexes the NodeList:
        // ("ul.news a", 3) clicks the fourth title.
        w.Page()->runJavaScript(QStringLiteral("document.querySelectorAll(%1)[%2].click();")
                                    .arg(QStringLiteral("'") + selector + QStringLiteral("'"))
                                    .arg(n));
        return picked.wait(10000);
    }
    // What the selector picks in the page as a plain download takes it.
    std::vector<Text> DirectAddresses(const std::string& path, const QString& selector) {
        // The page is fetched without running scripts and the selector is compiled as a "css:"
        // rule. A failed fetch or a failed compile both return an empty list, which a size check
        // then catches.
        FetchResult page = FetchPage(site_->Url(path));
        PageRule rule;
        Text problem;
        if (!page || !rule.Compile(FromUtf16((QStringLiteral("css:") + selector).toStdU16String()), problem))
            return {};
        const Text text = FromUtf8(page.body); // the test's pages are UTF-8
        return rule.Addresses(PageSubject(text));
    }

private slots:
    // Curl is set up before any fetch. Four routes are registered: plain item classes, generated
    // ones, a list filled by script, and one content page for every /content/ address.
    void initTestCase() {
        InitCurl();
        site_ = std::make_unique<TestSite>();
        site_->Handle("/list.html", [](const SiteRequest&) { return Html(ListPage("item")); });
        // The item carries two generated class tokens; the picked selector must use neither of
        // them.
        site_->Handle("/generated.html", [](const SiteRequest&) { return Html(ListPage("css-1x2y3z a8f9x2k1")); });
        site_->Handle("/scripted.html", [](const SiteRequest&) { return Html(ListPage("item", true)); });
        site_->Handle("/content/*", [](const SiteRequest&) { return Html(kContent); });
    }
    void cleanupTestCase() { site_.reset(); }

    void oneItemClickedPicksTheWholeListInBothWays_data() {
        QTest::addColumn<QString>("path");
        QTest::newRow("plain classes") << "/list.html";
        QTest::newRow("generated classes") << "/generated.html";
    }
    // The same steps run against the plain-class list and the generated-class list.
    void oneItemClickedPicksTheWholeListInBothWays() {
        QFETCH(QString, path);
        Recorded record;
        auto w = Open(path.toStdString(), record);
        QSignalSpy ready(w.get(), &PickerWindow::Ready);
        QSignalSpy checked(w.get(), &PickerWindow::DirectChecked);
        // Clicks the fourth title link, which becomes the one element the pick starts from.
        QVERIFY(ClickAfterReady(*w, ready, QStringLiteral("ul.news a"), 3));
        // A single click has widened the pick to all 20 titles while leaving the 4 navigation and
        // footer links out.
        QCOMPARE(w->Count(), 20);
        QVERIFY2(!w->Selector().contains(QStringLiteral("css-1x2y3z")), qPrintable(w->Selector()));
        QVERIFY2(!w->Selector().contains(QStringLiteral("a8f9x2k1")), qPrintable(w->Selector()));
        QVERIFY(w->findChild<QLabel*>("选取状态")->text().startsWith(QStringLiteral("选中20项")));
        // The plain-download check reports through a separate signal, which can come after Picked.
        QVERIFY(checked.wait(15000));
        QCOMPARE(w->DirectCount(), 20);
        const std::vector<Text> addresses = DirectAddresses(path.toStdString(), w->Selector());
        QCOMPARE(addresses.size(), std::size_t(20));
        // The addresses keep page order: index 3 is the fourth item, /content/4.html.
        QCOMPARE(QString::fromStdString(addresses[3]), QStringLiteral("/content/4.html"));
        // This button reports one rule: the key "二级页面规则" with the "css:" form of the current
        // selector.
        w->findChild<QPushButton*>("设为列表链接")->click();
        QCOMPARE(record.rules.size(), std::size_t(1));
        QCOMPARE(record.rules[0].first, QStringLiteral("二级页面规则"));
        QCOMPARE(record.rules[0].second, QStringLiteral("css:") + w->Selector());
        // Esc drops the pick.
        QSignalSpy picked(w.get(), &PickerWindow::Picked);
        // Escape is sent as a keydown on the document. The window answers with a further Picked
        // and an empty selector.
        w->Page()->runJavaScript(QStringLiteral(
            "document.dispatchEvent(new KeyboardEvent('keydown', {key: 'Escape', bubbles: true}));"));
        QVERIFY(picked.wait(10000));
        QVERIFY(w->Selector().isEmpty());
    }

    void aPageBuiltByScriptsIsToldApart() {
        Recorded record;
        auto w = Open("/scripted.html", record);
        QSignalSpy ready(w.get(), &PickerWindow::Ready);
        QSignalSpy checked(w.get(), &PickerWindow::DirectChecked);
        // Clicks the first title, which exists only after the page's script has run.
        QVERIFY(ClickAfterReady(*w, ready, QStringLiteral("ul.news a"), 0));
        QCOMPARE(w->Count(), 20);
        QVERIFY(checked.wait(15000));
        // The downloaded page has an empty list, so the direct count is 0 while the browser counts
        // 20.
        QCOMPARE(w->DirectCount(), 0);
        QVERIFY(w->findChild<QLabel*>("直接下载核对")->text().contains(QStringLiteral("渲染页面")));
        // On a page built by scripts, this button reports two rules in order: the item rule, then
        // ("渲染页面", "1").
        w->findChild<QPushButton*>("设为列表项")->click();
        QCOMPARE(record.rules.size(), std::size_t(2));
        QCOMPARE(record.rules[0].first, QStringLiteral("列表项规则"));
        QCOMPARE(record.rules[1], std::make_pair(QStringLiteral("渲染页面"), QStringLiteral("1")));
    }

    void clicksOnTheFirstContentPageNameFields() {
        Recorded record;
        auto w = Open("/list.html", record);
        QSignalSpy ready(w.get(), &PickerWindow::Ready);
        // A list link is picked first, so the window has a first content page to open.
        QVERIFY(ClickAfterReady(*w, ready, QStringLiteral("ul.news a"), 0));
        // Clearing drops the list page's Ready, so the next ClickAfterReady waits for the content
        // page's Ready.
        ready.clear();
        w->findChild<QPushButton*>("打开第一个内容页")->click();
        QVERIFY(w->FieldMode());
        // On the content page the h1 is picked, and it matches exactly one element.
        QVERIFY(ClickAfterReady(*w, ready, QStringLiteral("h1"), 0));
        QCOMPARE(w->Count(), 1);
        w->findChild<QLineEdit*>("字段名称")->setText(QStringLiteral("标题"));
        w->findChild<QPushButton*>("设为字段")->click();
        // The spy still holds the content page's Ready, so this click goes ahead on the same page
        // without waiting.
        QVERIFY(ClickAfterReady(*w, ready, QStringLiteral("div.body"), 0));
        w->findChild<QComboBox*>("字段取值")->setCurrentText(QStringLiteral("HTML"));
        w->findChild<QPushButton*>("设为字段")->click();
        QCOMPARE(record.fields.size(), std::size_t(2));
        // Fields get columns in the order they were set: the title gets 1 and the body gets 2.
        QCOMPARE(std::get<0>(record.fields[0]), 1);
        QCOMPARE(std::get<1>(record.fields[0]), QStringLiteral("标题"));
        QCOMPARE(std::get<0>(record.fields[1]), 2);
        QVERIFY(std::get<2>(record.fields[1]).endsWith(QStringLiteral("::html")));
        // Each field's rule takes its text from the page as a plain download takes it.
        const Text text = FromUtf8(FetchPage(site_->Url("/content/1.html")).body);
        const PageSubject subject(text);
        const std::pair<int, QString> expected[] = {{0, QStringLiteral("第1条新闻标题")},
                                                    {1, QStringLiteral("<p>正文第一段。</p><p>正文第二段。</p>")}};
        for (const auto& [index, value] : expected) {
            PageRule rule;
            Text problem;
            QVERIFY(rule.Compile(FromUtf16(std::get<2>(record.fields[index]).toStdU16String()), problem));
            const std::vector<Text> values = rule.Values(subject);
            QVERIFY(!values.empty());
            QCOMPARE(QString::fromStdU16String(ToUtf16(values.front())), value);
        }
    }
};

int main(int argc, char** argv) {
    // Qt WebEngine needs shared OpenGL contexts, and that attribute must be set before the
    // application object exists.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    PickerWindowQTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "PickerWindowQTest.moc"
