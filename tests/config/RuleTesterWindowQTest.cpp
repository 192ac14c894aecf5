// The rule tester window against the loopback site: the tables of a single- and a two-level rule,
// the problems in the status line, and the editor's button testing the text as it stands.

#include "config/ui/RuleEditorWindow.h"
#include "config/ui/RuleTesterWindow.h"
#include "fixtures/TestSite.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>

#include <filesystem>
#include <map>
#include <memory>

using gleaner::RuleEditorWindow;
using gleaner::RuleTesterWindow;
namespace t = gleaner::test;

class RuleTesterWindowQTest : public QObject {
    Q_OBJECT

private:
    // Each test function gets a fresh loopback site and a fresh program folder. cleanup removes
    // the folder first and the site after it.
    std::unique_ptr<t::TestSite> site_;
    std::unique_ptr<t::TempDir> dir_;

    QString Site(const std::string& path) const { return QString::fromStdString(site_->Url(path)); }
    // Tagged keys, one a line, as the editor holds them; the list pages of the test site by default.
    QString Rules(std::map<QString, QString> keys) const {
        keys.try_emplace(QStringLiteral("采集网址前面"), Site("/list_"));
        keys.try_emplace(QStringLiteral("采集网址结尾"), QStringLiteral(".html"));
        keys.try_emplace(QStringLiteral("起始页"), QStringLiteral("1"));
        keys.try_emplace(QStringLiteral("结束页"), QStringLiteral("2"));
        QString text;
        for (const auto& [key, value] : keys)
            text += QStringLiteral("[%1]%2[/%1]\n").arg(key, value);
        return text;
    }
    static QString Status(QWidget& w) { return w.findChild<QLabel*>("测试状态")->text(); }
    static QTableWidget* Table(QWidget& w, const char* name) { return w.findChild<QTableWidget*>(name); }
    static QStringList Headers(QTableWidget& table) {
        QStringList headers;
        for (int c = 0; c < table.columnCount(); ++c)
            headers << table.horizontalHeaderItem(c)->text();
        return headers;
    }
    static QStringList Row(QTableWidget& table, int r) {
        QStringList cells;
        for (int c = 0; c < table.columnCount(); ++c)
            cells << (table.item(r, c) ? table.item(r, c)->text() : QString());
        return cells;
    }
    // Tests and waits for the report to be shown.
    static void TestAndWait(RuleTesterWindow& w, const QString& rules) {
        w.Test(rules);
        QCOMPARE(Status(w), QStringLiteral("正在测试……"));
        QTRY_VERIFY_WITH_TIMEOUT(!w.Testing(), 15000);
    }

private slots:
    void init() {
        site_ = std::make_unique<t::TestSite>();
        dir_ = std::make_unique<t::TempDir>();
    }
    void cleanup() {
        dir_.reset();
        site_.reset();
    }

    // A two-group rule on list page 1 (prefix + 1 + ".html") gives 3 rows under the headers 第1组
    // and 第2组. The content table stays hidden, and testing writes nothing into the program folder.
    void singleLevelTable() {
        RuleTesterWindow w(dir_->Path());
        w.show();
        TestAndWait(w,
                    Rules({{QStringLiteral("内容页面规则"), QStringLiteral("<li><a href=\"([^\"]+)\">([^<]+)</a>")}}));
        QCOMPARE(Status(w), QStringLiteral("测试完成：列表页匹配3条"));
        QCOMPARE(w.findChild<QLineEdit*>("测试网址")->text(), Site("/list_1.html"));
        QTableWidget& table = *Table(w, "测试结果");
        QCOMPARE(Headers(table), (QStringList{"第1组", "第2组"}));
        QCOMPARE(table.rowCount(), 3);
        QCOMPARE(Row(table, 0), (QStringList{"/content/1_1.html", "标题1_1"}));
        QCOMPARE(Row(table, 2), (QStringList{"/content/1_3.html", "标题1_3"}));
        QVERIFY(!Table(w, "内容页结果")->isVisibleTo(&w));
        QVERIFY(std::filesystem::is_empty(dir_->Path()));
    }

    // With 起始页 4, the list page tested is list_4.html. Its first link, 4_1, becomes the content
    // page tested, and that page's two groups fill the 内容页结果 table.
    void twoLevelTables() {
        RuleTesterWindow w(dir_->Path());
        w.show();
        TestAndWait(w,
                    Rules({{QStringLiteral("采集二级页面"), QStringLiteral("1")},
                           {QStringLiteral("起始页"), QStringLiteral("4")},
                           {QStringLiteral("结束页"), QStringLiteral("5")},
                           {QStringLiteral("二级页面规则"), QStringLiteral("<li><a href=\"([^\"]+)\">")},
                           {QStringLiteral("内容页面规则"),
                            QStringLiteral("<h1 class=\"title\">([^<]*)</h1>\\s*<div class=\"body\">([^<]*)</div>")}}));
        QCOMPARE(Status(w), QStringLiteral("测试完成：列表页匹配3条，第一个内容页匹配1条"));
        QTableWidget& list = *Table(w, "测试结果");
        QCOMPARE(Headers(list), QStringList{"第1组"});
        QCOMPARE(list.rowCount(), 3);
        QCOMPARE(Row(list, 1), QStringList{"/content/4_2.html"});
        QCOMPARE(w.findChild<QLineEdit*>("内容页网址")->text(), Site("/content/4_1.html"));
        QTableWidget& content = *Table(w, "内容页结果");
        QVERIFY(content.isVisibleTo(&w));
        QCOMPARE(content.rowCount(), 1);
        QCOMPARE(Row(content, 0), (QStringList{"标题4_1", "正文4_1：采集测试内容。"}));
    }

    void problemsInWords_data() {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("status");
        // The compile error names the failing expression's key and gives the character position
        // reported for the pattern.
        QTest::newRow("compile error") << QStringLiteral("内容页面规则") << QStringLiteral("<a (b")
                                       << QStringLiteral("内容页面规则有误：missing closing parenthesis(第6个字符)");
        QTest::newRow("404") << QStringLiteral("采集网址前面") << QStringLiteral("/gone/list_")
                             << QStringLiteral("列表页下载失败(HTTP 404)");
        QTest::newRow("no first page") << QStringLiteral("采集网址前面") << QString() << QStringLiteral("采集网址为空");
    }
    void problemsInWords() {
        QFETCH(QString, key);
        QFETCH(QString, value);
        QFETCH(QString, status);
        // A value starting with '/' is expanded to a site URL, which turns /gone/list_ into an
        // address that answers 404.
        if (value.startsWith(QLatin1Char('/')))
            value = Site(value.toStdString());
        std::map<QString, QString> keys{{QStringLiteral("内容页面规则"), QStringLiteral("(x)")}};
        keys[key] = value;
        RuleTesterWindow w(dir_->Path());
        w.show();
        // A table from an earlier test does not stay.
        TestAndWait(w, Rules({{QStringLiteral("内容页面规则"), QStringLiteral("<li>(.)")}}));
        QCOMPARE(Table(w, "测试结果")->rowCount(), 3);
        TestAndWait(w, Rules(keys));
        QCOMPARE(Status(w), status);
        QCOMPARE(Table(w, "测试结果")->rowCount(), 0);
    }

    // The editor's 测试规则 button tests the text as it stands in the box. The one-group <title> rule
    // matches the page title 列表1, and the empty file on disk stays empty.
    void editorButtonTestsTheTextAsItStands() {
        t::WriteFileBytes(dir_->File("采集配置.txt"), "");
        auto* editor = new RuleEditorWindow(dir_->Path());
        QPointer<RuleEditorWindow> alive(editor);
        editor->show();
        editor->findChild<QPlainTextEdit*>("编辑框1")->setPlainText(
            Rules({{QStringLiteral("内容页面规则"), QStringLiteral("<title>(.*?)</title>")}}));
        auto* button = editor->findChild<QPushButton*>("测试规则");
        QVERIFY(button);
        QCOMPARE(button->text(), QStringLiteral("测试规则"));
        QTest::mouseClick(button, Qt::LeftButton);
        auto* tester = editor->findChild<RuleTesterWindow*>("规则测试");
        QVERIFY(tester);
        QVERIFY(tester->isVisible());
        QTRY_COMPARE_WITH_TIMEOUT(Status(*tester), QStringLiteral("测试完成：列表页匹配1条"), 15000);
        QCOMPARE(Row(*Table(*tester, "测试结果"), 0), QStringList{"列表1"});
        // A second click tests again in the same window; the file was never written.
        QTest::mouseClick(button, Qt::LeftButton);
        // A second click reuses the existing tester window instead of opening another.
        QCOMPARE(editor->findChildren<RuleTesterWindow*>().size(), 1);
        QTRY_VERIFY_WITH_TIMEOUT(!tester->Testing(), 15000);
        QCOMPARE(t::ReadFileBytes(dir_->File("采集配置.txt")), std::string());
        // The tester is the editor's child, so deleting the editor removes it too.
        delete editor;
    }

    void closingWhileTestingDropsTheReport() {
        auto* w = new RuleTesterWindow(dir_->Path());
        QPointer<RuleTesterWindow> alive(w);
        w->show();
        // /raw/never keeps the download running, so Testing() is still true when the window is
        // closed.
        w->Test(Rules({{QStringLiteral("第一页网址"), QString::fromStdString(site_->RawUrl("/raw/never"))},
                       {QStringLiteral("内容页面规则"), QStringLiteral("(x)")}}));
        QVERIFY(w->Testing());
        w->close();
        QTRY_VERIFY(alive.isNull());
        // The cancelled download ends within a second; its report reaches no window.
        QTest::qWait(1500);
    }
};

QTEST_MAIN(RuleTesterWindowQTest)
#include "RuleTesterWindowQTest.moc"
