// The rule editor's form against real rules files: every key shown and saved back byte for byte,
// only changed keys written, the fields table, the values the form refuses, and 测试 on one rule.

#include "config/RuleKeys.h"
#include "config/ui/RuleEditorWindow.h"
#include "config/ui/RuleForm.h"
#include "config/ui/RuleTesterWindow.h"
#include "support/TestSupport.h"
#include "text/Text.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTableWidget>
#include <QTest>

#include <memory>

using namespace gleaner;
namespace t = gleaner::test;

// The data columns below carry std::string, which QFETCH can only handle once it is registered as
// a metatype.
Q_DECLARE_METATYPE(std::string)

namespace {

// A rules file with every key the form knows, a key it does not, and notes between keys.
std::string EveryKeyUtf8() {
    // The file opens with a note line, then gives every key from RuleKeys a value that fits its
    // kind. Kinds not listed in the switch keep "1".
    std::string text = "说明：这是一个测试用的规则文件\r\n";
    for (const RuleKeyInfo& info : RuleKeys()) {
        std::string value = "1";
        switch (info.kind) {
        case RuleKeyKind::Rule:
            // 列表项规则 gets a CSS rule so the kind combo's split is tested, while the other rule keys
            // get a regular expression.
            value = info.key == "列表项规则" ? "css:ul.list > li" : "<a href=\"([^\"]+)\">";
            break;
        case RuleKeyKind::Fields:
            // The three fields use a CSS text rule, a CSS ::html rule and an XPath rule, one per
            // line joined by CRLF inside the value.
            value = "1=css:h1.title\r\n2=css:div.body::html\r\n3=xpath://span[@class='t']/text()";
            break;
        case RuleKeyKind::Lines:
            value = "甲=>乙\r\n丙=>丁";
            break;
        case RuleKeyKind::Text:
            value = "文字 " + std::string(info.key);
            break;
        case RuleKeyKind::Number:
            value = info.key == "结束页" ? "9" : "3";
            break;
        default:
            break;
        }
        text += "[" + std::string(info.key) + "]" + value + "[/" + std::string(info.key) + "]\r\n";
    }
    // 字段名称 and an unknown key are added after the loop, followed by a trailing note and no final
    // line end. Both must come back unchanged when an untouched form is saved.
    return text + "[字段名称]1=标题[/字段名称]\r\n[未知的键]x[/未知的键] 末尾的注释";
}

} // namespace

class RuleFormQTest : public QObject {
    Q_OBJECT

    std::unique_ptr<t::TempDir> dir_;
    std::string RulesFile() const { return dir_->File("采集配置.txt"); }
    // A missing widget is logged by name before the caller dereferences the null result, so a
    // crash leaves a clue.
    template <class W> static W* Find(QWidget& w, const QString& name) {
        W* found = w.findChild<W*>(name);
        if (!found)
            qWarning() << "no" << name;
        return found;
    }

private slots:
    void init() { dir_ = std::make_unique<t::TempDir>(); }
    void cleanup() { dir_.reset(); }

    void unchangedFormSavesTheSameBytes_data() {
        QTest::addColumn<std::string>("bytes");
        // The same content is tried as code-page bytes with CRLF, as UTF-8 with a BOM, and as
        // UTF-8 with LF.
        QTest::newRow("GBK, CRLF") << FromUtf8(EveryKeyUtf8());
        QTest::newRow("UTF-8 with BOM") << "\xEF\xBB\xBF" + EveryKeyUtf8();
        std::string lf = EveryKeyUtf8();
        // Erasing only the CR at each hit turns every CRLF into LF. Each find starts again from
        // the beginning and ends once no CRLF is left.
        for (std::size_t at; (at = lf.find("\r\n")) != std::string::npos;)
            lf.erase(at, 1);
        QTest::newRow("UTF-8, LF") << lf;
    }
    void unchangedFormSavesTheSameBytes() {
        QFETCH(std::string, bytes);
        t::WriteFileBytes(RulesFile(), bytes);
        RuleEditorWindow w(dir_->Path());
        // Every kind of control shows the file's value.
        QCOMPARE(Find<QLineEdit>(w, "采集网址前面")->text(), QStringLiteral("文字 采集网址前面"));
        QCOMPARE(Find<QSpinBox>(w, "结束页")->value(), 9);
        QVERIFY(Find<QCheckBox>(w, "采集二级页面")->isChecked());
        QCOMPARE(Find<QComboBox>(w, "模拟人工")->currentIndex(), 1);
        QCOMPARE(Find<QComboBox>(w, "列表项规则_方式")->currentText(), QStringLiteral("CSS"));
        QCOMPARE(Find<QLineEdit>(w, "列表项规则")->text(), QStringLiteral("ul.list > li"));
        QCOMPARE(Find<QPlainTextEdit>(w, "替换内容")->toPlainText(), QStringLiteral("甲=>乙\n丙=>丁"));
        // In the fields table, column 0 holds the field number, 1 the name from 字段名称, 2 the kind
        // combo (a cell widget), 3 the selector and 4 the value kind, where "::html" becomes HTML.
        auto* table = Find<QTableWidget>(w, "字段规则");
        QCOMPARE(table->rowCount(), 3);
        QCOMPARE(table->item(0, 1)->text(), QStringLiteral("标题"));
        QCOMPARE(table->item(1, 3)->text(), QStringLiteral("div.body"));
        QCOMPARE(table->item(1, 4)->text(), QStringLiteral("HTML"));
        QCOMPARE(qobject_cast<QComboBox*>(table->cellWidget(2, 2))->currentText(), QStringLiteral("XPath"));
        QVERIFY(w.Save());
        QCOMPARE(t::ReadFileBytes(RulesFile()), bytes);
    }

    // Changed keys are rewritten in place. Keys absent from the file are appended on lines of
    // their own, and the note and the unknown key stay where they were.
    void onlyTheChangedKeysAreWritten() {
        const std::string before = "[起始页]1[/起始页]\r\n注释\r\n[结束页]5[/结束页]\r\n[未知]u[/未知]"_t;
        t::WriteFileBytes(RulesFile(), before);
        RuleEditorWindow w(dir_->Path());
        Find<QSpinBox>(w, "结束页")->setValue(12);
        Find<QCheckBox>(w, "即时保存")->setChecked(true);
        Find<QComboBox>(w, "内容页面规则_方式")->setCurrentText(QStringLiteral("CSS"));
        Find<QLineEdit>(w, "内容页面规则")->setText(QStringLiteral("h1"));
        QVERIFY(w.Save());
        // The changed values in place, the missing keys on lines of their own, the file's line ends.
        const std::string after = t::ReadFileBytes(RulesFile());
        // The file had no final line end, so a CRLF is inserted after [未知] before the appended
        // keys. A checked checkbox is written as 1, and the CSS combo with "h1" joins to "css:h1".
        QCOMPARE(QString::fromStdU16String(ToUtf16(after)),
                 QStringLiteral("[起始页]1[/起始页]\r\n注释\r\n[结束页]12[/结束页]\r\n[未知]u[/未知]\r\n"
                                "[内容页面规则]css:h1[/内容页面规则]\r\n[即时保存]1[/即时保存]"));
    }

    // Naming row 0 adds a 字段名称 key. The 添加字段 button adds row 2, and its selector in column 3 with
    // "属性:href" in column 4 joins to "css:a.src::attr(href)".
    void theFieldsTableWritesRulesAndNames() {
        t::WriteFileBytes(RulesFile(), FromUtf8("[字段规则]1=css:h1[/字段规则]"));
        RuleEditorWindow w(dir_->Path());
        auto* table = Find<QTableWidget>(w, "字段规则");
        table->item(0, 1)->setText(QStringLiteral("标题"));
        Find<QPushButton>(w, "添加字段")->click();
        QCOMPARE(table->rowCount(), 2);
        QCOMPARE(table->item(1, 0)->text(), QStringLiteral("2"));
        table->item(1, 3)->setText(QStringLiteral("a.src"));
        table->item(1, 4)->setText(QStringLiteral("属性:href"));
        QVERIFY(w.Save());
        QCOMPARE(QString::fromStdU16String(ToUtf16(t::ReadFileBytes(RulesFile()))),
                 QStringLiteral("[字段规则]1=css:h1\r\n2=css:a.src::attr(href)[/字段规则]\r\n[字段名称]1=标题[/字段名称]"));
    }

    // Each row gives a stored rule, the kind combo text and the value-kind text it splits into.
    // Joining the parts must rebuild the stored rule exactly.
    void splitAndJoinAreInverse_data() {
        QTest::addColumn<QString>("rule");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("value");
        QTest::newRow("regex") << "<h1>([^<]+)</h1>" << "正则" << "";
        QTest::newRow("css text") << "css:h1" << "CSS" << "文本";
        QTest::newRow("css own text") << "css:p::text" << "CSS" << "自身文字";
        QTest::newRow("css html") << "css:div.body::html" << "CSS" << "HTML";
        QTest::newRow("css attribute") << "css:a::attr(href)" << "CSS" << "属性:href";
        QTest::newRow("xpath html") << "xpath://div[@id='c']::html" << "XPath" << "HTML";
        // An XPath attribute keeps "/@href" inside the selector itself, so its value kind stays
        // 文本.
        QTest::newRow("xpath attribute") << "xpath://a/@href" << "XPath" << "文本";
        QTest::newRow("between") << "between:<b>|</b>" << "前后截取" << "";
        QTest::newRow("auto") << "auto:正文" << "自动" << "";
    }
    void splitAndJoinAreInverse() {
        QFETCH(QString, rule);
        QFETCH(QString, kind);
        QFETCH(QString, value);
        const FieldRuleParts parts = SplitFieldRule(rule);
        QCOMPARE(parts.kind, kind);
        QCOMPARE(parts.value, value);
        QCOMPARE(JoinFieldRule(parts), rule);
    }

    // Each case makes one refused change. The label 问题_<key> must show and Save() must fail,
    // raising a 表单有误 box, while the file keeps its bytes. Undoing the change must hide the label
    // again.
    void refusedValuesAreSaidBesideTheirFieldAndNotSaved() {
        const std::string before = "[采集网址前面]http://127.0.0.1/list_[/采集网址前面][起始页]1[/起始页][结束页]3[/结束页]"_t;
        t::WriteFileBytes(RulesFile(), before);
        RuleEditorWindow w(dir_->Path());
        w.show();
        struct Case {
            const char* what;
            std::function<void()> change;
            const char* key;
        };
        auto* table = Find<QTableWidget>(w, "字段规则");
        // The cases run one after another on the same window, so each undo has to clear its
        // problem. Otherwise the next case's failed Save would prove nothing, and the final Save
        // would fail.
        const Case cases[] = {
            {"a selector that does not parse",
             [&] {
                 Find<QComboBox>(w, "二级页面规则_方式")->setCurrentText(QStringLiteral("CSS"));
                 Find<QLineEdit>(w, "二级页面规则")->setText(QStringLiteral("a[href"));
             },
             "二级页面规则"},
            {"a regular expression that does not compile",
             [&] { Find<QLineEdit>(w, "内容页面规则")->setText(QStringLiteral("(abc")); }, "内容页面规则"},
            {"a page range that collects nothing", [&] { Find<QSpinBox>(w, "结束页")->setValue(1); }, "结束页"},
            {"a field column outside 1-15",
             [&] {
                 Find<QPushButton>(w, "添加字段")->click();
                 table->item(0, 3)->setText(QStringLiteral("h1"));
                 // Column 0 is set to 16, one past the accepted 1-15 range.
                 table->item(0, 0)->setText(QStringLiteral("16"));
             },
             "字段规则"},
        };
        for (const Case& c : cases) {
            c.change();
            auto* problem = Find<QLabel>(w, QStringLiteral("问题_") + QString::fromUtf8(c.key));
            QVERIFY2(!problem->text().isEmpty(), c.what);
            QVERIFY2(!problem->isHidden(), c.what);
            QVERIFY2(!w.Save(), c.what);
            QVERIFY(w.findChild<QMessageBox*>("表单有误"));
            QCOMPARE(t::ReadFileBytes(RulesFile()), before);
            // Undone, the field says nothing again.
            if (std::string(c.key) == "二级页面规则")
                Find<QLineEdit>(w, "二级页面规则")->setText(QStringLiteral("a[href]"));
            else if (std::string(c.key) == "内容页面规则")
                Find<QLineEdit>(w, "内容页面规则")->setText(QString());
            else if (std::string(c.key) == "结束页")
                Find<QSpinBox>(w, "结束页")->setValue(3);
            else
                table->setRowCount(0);
            QVERIFY2(problem->isHidden(), c.what);
            // The message boxes are closed so they do not pile up from one case to the next.
            for (auto* box : w.findChildren<QMessageBox*>("表单有误"))
                box->close();
        }
        QVERIFY(w.Save());
    }

    // The two tabs share one text. A form change shows up in the text tab when switching to it,
    // and a text edit shows up in the form when switching back.
    void theTwoTabsEditTheSameText() {
        t::WriteFileBytes(RulesFile(), "[起始页]1[/起始页]");
        RuleEditorWindow w(dir_->Path());
        auto* tabs = Find<QTabWidget>(w, "规则页签");
        Find<QSpinBox>(w, "起始页")->setValue(4);
        tabs->setCurrentIndex(1);
        auto* edit = Find<QPlainTextEdit>(w, "编辑框1");
        QCOMPARE(edit->toPlainText(), QStringLiteral("[起始页]4[/起始页]"));
        edit->setPlainText(QStringLiteral("[起始页]6[/起始页]"));
        tabs->setCurrentIndex(0);
        QCOMPARE(Find<QSpinBox>(w, "起始页")->value(), 6);
        QVERIFY(w.Save());
        QCOMPARE(t::ReadFileBytes(RulesFile()), std::string("[起始页]6[/起始页]"));
    }

    // The picks are applied while the text tab is current. They switch the view back to the form,
    // and a field picked without a name writes no 字段名称 entry.
    void picksAreWrittenIntoTheForm() {
        t::WriteFileBytes(RulesFile(), "[起始页]1[/起始页]"_t);
        RuleEditorWindow w(dir_->Path());
        w.findChild<QTabWidget*>("规则页签")->setCurrentIndex(1);
        w.ApplyPickedRule(QStringLiteral("二级页面规则"), QStringLiteral("css:#main ul.news > li > a.t"));
        w.ApplyPickedRule(QStringLiteral("渲染页面"), QStringLiteral("1"));
        w.ApplyPickedField(1, QStringLiteral("标题"), QStringLiteral("css:h1.title"));
        w.ApplyPickedField(2, QString(), QStringLiteral("css:div.body::html"));
        QCOMPARE(w.findChild<QTabWidget*>("规则页签")->currentIndex(), 0);
        QVERIFY(w.Save());
        QCOMPARE(QString::fromStdU16String(ToUtf16(t::ReadFileBytes(RulesFile()))),
                 QStringLiteral("[起始页]1[/起始页]\r\n[二级页面规则]css:#main ul.news > li > a.t[/二级页面规则]\r\n"
                                "[字段规则]1=css:h1.title\r\n2=css:div.body::html[/字段规则]\r\n[渲染页面]1[/渲染页面]\r\n"
                                "[字段名称]1=标题[/字段名称]"));
    }

    // Testing one rule starts the tester from the form's unsaved values. Port 1 on loopback
    // refuses the connection, so the test ends within the 30 s wait.
    void testOnOneRuleOpensTheTesterWithTheFormsRules() {
        RuleEditorWindow w(dir_->Path());
        w.show();
        Find<QLineEdit>(w, "采集网址前面")->setText(QStringLiteral("http://127.0.0.1:1/list_"));
        Find<QLineEdit>(w, "内容页面规则")->setText(QStringLiteral("<b>(x)</b>"));
        Find<QPushButton>(w, "内容页面规则_测试")->click();
        auto* tester = w.findChild<RuleTesterWindow*>();
        QVERIFY(tester);
        QVERIFY(tester->isVisible());
        // The tester took the form's unsaved value: it tries that address and fails to connect.
        QTRY_VERIFY_WITH_TIMEOUT(!tester->Testing(), 30000);
        bool shown = false;
        // The tester's line edits are searched for the address, and on failure the tester's status
        // text becomes the message.
        for (const QLineEdit* line : tester->findChildren<QLineEdit*>())
            shown = shown || line->text().contains(QStringLiteral("127.0.0.1:1/list_"));
        QVERIFY2(shown, qPrintable(Find<QLabel>(*tester, "测试状态")->text()));
    }
};

QTEST_MAIN(RuleFormQTest)
#include "RuleFormQTest.moc"
