// The publishing settings window against real files in temporary folders: its controls, the exact
// bytes of a save, the round trip of blanks and odd bytes, the combo box choice, the close box.

#include "output/PublishSettings.h"
#include "output/ui/PublishSettingsWindow.h"
#include "fixtures/TestSite.h"
#include "support/TestSupport.h"
#include "text/Text.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>

#include <memory>
#include <sys/stat.h>

using gleaner::PublishSettingsWindow;
using gleaner::operator""_t;
namespace t = gleaner::test;

// Registers std::string so it can be a QTest data column, as storedTextSelectsTheComboItem uses
// it.
Q_DECLARE_METATYPE(std::string)

namespace {

// Object names of the six edit boxes, in file order; the same strings are also their tags in the
// file.
const char* const kEdits[] = {"后台网址编辑框", "后台账号编辑框", "后台密码编辑框",
                              "栏目ID编辑框", "内容标签编辑框", "内容关键字编辑框"};

// Object names of the three check boxes, which are also their tags in the file, in the order of
// the three switch lines.
const char* const kSwitches[] = {"只发布新内容", "采集后发布", "下载远程图片"};

// The seven lines, then the three switches ("0" or "1" each, in switches).
std::string FileText(const std::string (&values)[7], const char* switches = "000") {
    // The seven tagged lines are joined by CRLF with no final line break, and each switch line is
    // preceded by CRLF. For example, "010" gives 0, 1, 0 for the three switches in kSwitches
    // order.
    std::string text;
    const char* keys[] = {"后台网址编辑框", "后台账号编辑框", "后台密码编辑框", "栏目ID编辑框",
                          "内容标签编辑框", "内容关键字编辑框", "是否发布"};
    for (int i = 0; i < 7; ++i) {
        if (i > 0)
            text += "\r\n";
        text += "["_t + gleaner::FromUtf8(keys[i]) + "]" + values[i] + "[/" + gleaner::FromUtf8(keys[i]) + "]";
    }
    for (int i = 0; i < 3; ++i)
        text += "\r\n["_t + gleaner::FromUtf8(kSwitches[i]) + "]" + switches[i] + "[/" + gleaner::FromUtf8(kSwitches[i]) +
                "]";
    return text;
}

QLineEdit* EditBox(QWidget& w, const char* name) { return w.findChild<QLineEdit*>(QString::fromUtf8(name)); }
QCheckBox* SwitchBox(QWidget& w, const char* name) { return w.findChild<QCheckBox*>(QString::fromUtf8(name)); }
QComboBox* Combo(QWidget& w) { return w.findChild<QComboBox*>(QStringLiteral("组合框1")); }
QPushButton* SaveButton(QWidget& w) { return w.findChild<QPushButton*>(QStringLiteral("按钮1")); }
// Converts Text to a QString through UTF-16 for setText and for comparing box contents.
QString Q(const std::string& text) { return QString::fromStdU16String(gleaner::ToUtf16(text)); }

} // namespace

class PublishSettingsWindowQTest : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<t::TempDir> dir_;
    std::string SettingsFile() const { return dir_->File("发布配置.txt"); }

    // Clicks "保存" on a heap window and checks that it closed (and so was deleted).
    void ClickSave(PublishSettingsWindow* w) {
        QPointer<PublishSettingsWindow> alive(w);
        w->show();
        QTest::mouseClick(SaveButton(*w), Qt::LeftButton);
        QTRY_VERIFY(alive.isNull());
    }

private slots:
    void init() { dir_ = std::make_unique<t::TempDir>(); }
    void cleanup() { dir_.reset(); }

    void windowAndControls() {
        PublishSettingsWindow w(dir_->Path());
        QCOMPARE(w.windowTitle(), QStringLiteral("发布配置"));
        QCOMPARE(w.size(), QSize(619, 241));
        QCOMPARE(w.pos(), QPoint(50, 50));
        struct Place {
            const char* name;
            const char* text; // null: an edit box
            QRect rect;
        };
        // Exact positions of the labels and edit boxes; a null text marks an edit box, which must
        // be a QLineEdit.
        const Place places[] = {
            {"标签1", "后台网址", {16, 16, 56, 40}},        {"后台网址编辑框", nullptr, {83, 20, 309, 32}},
            {"标签5", "如：http://127.0.0.1/dede", {402, 16, 160, 40}},
            {"标签2", "后台账号", {16, 64, 56, 40}},        {"后台账号编辑框", nullptr, {83, 68, 125, 32}},
            {"标签3", "后台密码", {218, 64, 56, 40}},       {"后台密码编辑框", nullptr, {285, 68, 125, 32}},
            {"标签4", "栏目ID", {422, 64, 42, 40}},         {"栏目ID编辑框", nullptr, {468, 68, 40, 32}},
            {"标签6", "内容标签", {16, 112, 56, 40}},       {"内容标签编辑框", nullptr, {83, 116, 213, 32}},
            {"标签7", "内容关键字", {308, 112, 68, 40}},    {"内容关键字编辑框", nullptr, {381, 116, 214, 32}},
            {"标签8", "是否发布", {17, 164, 56, 40}},
        };
        for (const Place& p : places) {
            QWidget* c = w.findChild<QWidget*>(QString::fromUtf8(p.name));
            QVERIFY2(c, p.name);
            QCOMPARE(c->geometry(), p.rect);
            if (p.text) {
                auto* label = qobject_cast<QLabel*>(c);
                QVERIFY2(label, p.name);
                QCOMPARE(label->text(), QString::fromUtf8(p.text));
            } else {
                QVERIFY2(qobject_cast<QLineEdit*>(c), p.name);
            }
        }
        QCOMPARE(EditBox(w, "后台密码编辑框")->echoMode(), QLineEdit::Password);
        QCOMPARE(EditBox(w, "后台网址编辑框")->echoMode(), QLineEdit::Normal);
        QVERIFY(Combo(w));
        QCOMPARE(Combo(w)->geometry(), QRect(88, 176, 64, 20));
        // Item 0 is "否" and item 1 is "是"; the stored 是否发布 text selects the item by exact match.
        QCOMPARE(Combo(w)->count(), 2);
        QCOMPARE(Combo(w)->itemText(0), QStringLiteral("否"));
        QCOMPARE(Combo(w)->itemText(1), QStringLiteral("是"));
        QVERIFY(SaveButton(w));
        QCOMPARE(SaveButton(w)->text(), QStringLiteral("保存"));
        QCOMPARE(SaveButton(w)->geometry(), QRect(385, 163, 128, 40));
        // The switches sit in one row below the form's controls, inside the window.
        const char* captions[] = {"只发布未发布过的文章", "采集完成后自动发布", "下载远程图片"};
        // `right` holds the previous box's right edge, so each box must start at or after it and
        // the boxes never overlap.
        int right = 0;
        for (int i = 0; i < 3; ++i) {
            QCheckBox* box = SwitchBox(w, kSwitches[i]);
            QVERIFY2(box, kSwitches[i]);
            QCOMPARE(box->text(), QString::fromUtf8(captions[i]));
            // Every box lies between y = 204 and the window's height of 241.
            QVERIFY(box->geometry().top() >= 204 && box->geometry().bottom() < 241);
            QVERIFY(box->geometry().left() >= right);
            QVERIFY(box->sizeHint().width() <= box->width()); // the caption is not cut
            right = box->geometry().right();
        }
        // The last box ends inside the window's width of 619.
        QVERIFY(right < 619);
    }

    void theProgramFolderIsTheDefault() {
        PublishSettingsWindow w;
        // Without a folder argument, the window works on the application's own folder.
        QCOMPARE(QString::fromStdString(w.ProgramDir()), QCoreApplication::applicationDirPath());
    }

    void emptyBoxesSaveTheEmptyTagsAndSwitchesOff() {
        auto* w = new PublishSettingsWindow(dir_->Path()); // no file yet
        for (const char* name : kEdits)
            QCOMPARE(EditBox(*w, name)->text(), QString());
        // With no file, no combo item is selected, and index -1 saves as an empty 是否发布 value.
        QCOMPARE(Combo(*w)->currentIndex(), -1);
        for (const char* name : kSwitches)
            QVERIFY(!SwitchBox(*w, name)->isChecked());
        // Only the address and the column id must be filled in.
        EditBox(*w, "后台网址编辑框")->setText(QStringLiteral("http://h/dede"));
        EditBox(*w, "栏目ID编辑框")->setText(QStringLiteral("3"));
        ClickSave(w);
        // All seven tags are written even when empty, in fixed order, followed by the three
        // switches as "0".
        const std::string expected = "[后台网址编辑框]http://h/dede[/后台网址编辑框]\r\n[后台账号编辑框][/后台账号编辑框]\r\n"
                                     "[后台密码编辑框][/后台密码编辑框]\r\n[栏目ID编辑框]3[/栏目ID编辑框]\r\n"
                                     "[内容标签编辑框][/内容标签编辑框]\r\n[内容关键字编辑框][/内容关键字编辑框]\r\n"
                                     "[是否发布][/是否发布]\r\n[只发布新内容]0[/只发布新内容]\r\n"
                                     "[采集后发布]0[/采集后发布]\r\n[下载远程图片]0[/下载远程图片]"_t;
        QCOMPARE(t::ReadFileBytes(SettingsFile()), expected);
    }

    void switchesRoundTrip_data() {
        QTest::addColumn<QString>("switches");
        QTest::newRow("只发布新内容") << "100";
        QTest::newRow("采集后发布") << "010";
        QTest::newRow("下载远程图片") << "001";
        // Each row is three bits in kSwitches order; "111" turns all three on.
        QTest::newRow("all") << "111";
    }
    void switchesRoundTrip() {
        QFETCH(QString, switches);
        // values[6] is "否" because the combo is set to index 0 below.
        const std::string values[7] = {"http://h/dede", "u", "p", "7", "", "", "否"_t};
        auto* w = new PublishSettingsWindow(dir_->Path());
        for (int i = 0; i < 6; ++i)
            EditBox(*w, kEdits[i])->setText(Q(values[i]));
        Combo(*w)->setCurrentIndex(0);
        for (int i = 0; i < 3; ++i)
            SwitchBox(*w, kSwitches[i])->setChecked(switches[i] == '1');
        ClickSave(w);
        const std::string bits = switches.toStdString();
        QCOMPARE(t::ReadFileBytes(SettingsFile()), FileText(values, bits.c_str()));
        // The loader maps the file's switches in order to onlyNew, publishAfterRun and
        // remotePictures.
        const gleaner::PublishSettings read = gleaner::LoadPublishSettings(dir_->Path());
        QCOMPARE(gleaner::SwitchOn(read.onlyNew), switches[0] == '1');
        QCOMPARE(gleaner::SwitchOn(read.publishAfterRun), switches[1] == '1');
        QCOMPARE(gleaner::SwitchOn(read.remotePictures), switches[2] == '1');
        PublishSettingsWindow again(dir_->Path());
        for (int i = 0; i < 3; ++i)
            QCOMPARE(SwitchBox(again, kSwitches[i])->isChecked(), switches[i] == '1');
    }

    void aFileWithoutTheSwitchesReadsAsBefore() {
        // A file holding only two tags, with no switch lines at all.
        t::WriteFileBytes(SettingsFile(), "[后台网址编辑框]http://h/dede[/后台网址编辑框]\r\n[栏目ID编辑框]2[/栏目ID编辑框]"_t);
        const gleaner::PublishSettings read = gleaner::LoadPublishSettings(dir_->Path());
        QVERIFY(!gleaner::SwitchOn(read.onlyNew) && !gleaner::SwitchOn(read.publishAfterRun) &&
                !gleaner::SwitchOn(read.remotePictures));
        PublishSettingsWindow w(dir_->Path());
        for (const char* name : kSwitches)
            QVERIFY(!SwitchBox(w, name)->isChecked());
        // A switch written by hand with blanks around its 1 counts as on; any other text as off.
        t::WriteFileBytes(SettingsFile(), "[只发布新内容] 1 [/只发布新内容][采集后发布]yes[/采集后发布]"_t);
        PublishSettingsWindow edited(dir_->Path());
        QVERIFY(SwitchBox(edited, "只发布新内容")->isChecked());
        QVERIFY(!SwitchBox(edited, "采集后发布")->isChecked());
    }

    void saveChecksTheAddressAndTheColumn_data() {
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("column");
        // The columns are the refused field, which the single message must start with, and the
        // values expected back after a successful save.
        QTest::addColumn<QString>("refusedField"); // empty: saved
        QTest::addColumn<QString>("savedAddress");
        QTest::addColumn<QString>("savedColumn");
        QTest::newRow("plain") << "http://127.0.0.1/dede" << "1" << "" << "http://127.0.0.1/dede" << "1";
        QTest::newRow("final slashes and blanks") << " https://h:8080/dede// " << " 12 " << ""
                                                  << "https://h:8080/dede" << "12";
        // The scheme is accepted in any case. The column may be 1 up to 2147483647, while
        // 2147483648 is refused in a row below.
        QTest::newRow("upper-case scheme") << "HTTP://h/dede" << "2147483647" << "" << "HTTP://h/dede" << "2147483647";
        QTest::newRow("empty address") << "" << "1" << "后台网址" << "" << "";
        QTest::newRow("no scheme") << "127.0.0.1/dede" << "1" << "后台网址" << "" << "";
        QTest::newRow("ftp") << "ftp://h/dede" << "1" << "后台网址" << "" << "";
        QTest::newRow("no host") << "http:///dede" << "1" << "后台网址" << "" << "";
        QTest::newRow("scheme only") << "https://" << "1" << "后台网址" << "" << "";
        QTest::newRow("blank inside") << "http://h/de de" << "1" << "后台网址" << "" << "";
        QTest::newRow("abc") << "http://h/dede" << "abc" << "栏目ID" << "" << "";
        QTest::newRow("zero") << "http://h/dede" << "0" << "栏目ID" << "" << "";
        QTest::newRow("negative") << "http://h/dede" << "-1" << "栏目ID" << "" << "";
        QTest::newRow("fraction") << "http://h/dede" << "1.5" << "栏目ID" << "" << "";
        QTest::newRow("empty column") << "http://h/dede" << "" << "栏目ID" << "" << "";
        QTest::newRow("too large") << "http://h/dede" << "2147483648" << "栏目ID" << "" << "";
        // Only ASCII digits count as a column number.
        QTest::newRow("full-width digits") << "http://h/dede" << "１２" << "栏目ID" << "" << "";
        // When both fields are bad, only one message is given, and it names the address.
        QTest::newRow("both bad: the address first") << "x" << "y" << "后台网址" << "" << "";
    }
    void saveChecksTheAddressAndTheColumn() {
        QFETCH(QString, address);
        QFETCH(QString, column);
        QFETCH(QString, refusedField);
        QFETCH(QString, savedAddress);
        QFETCH(QString, savedColumn);
        // The file holds only an account. A successful save keeps "kept" because the window loaded
        // it; a refused save leaves these bytes untouched.
        const std::string before = "[后台账号编辑框]kept[/后台账号编辑框]"_t;
        t::WriteFileBytes(SettingsFile(), before);
        auto* w = new PublishSettingsWindow(dir_->Path());
        QPointer<PublishSettingsWindow> alive(w);
        QStringList messages;
        // The message sink collects refusal texts here instead of showing them in a box.
        w->SetMessageSink([&](const QString& text) { messages << text; });
        w->show();
        EditBox(*w, "后台网址编辑框")->setText(address);
        EditBox(*w, "栏目ID编辑框")->setText(column);
        QTest::mouseClick(SaveButton(*w), Qt::LeftButton);
        if (refusedField.isEmpty()) {
            QTRY_VERIFY(alive.isNull());
            QVERIFY(messages.isEmpty());
            const gleaner::PublishSettings read = gleaner::LoadPublishSettings(dir_->Path());
            QCOMPARE(Q(read.backendAddress), savedAddress);
            QCOMPARE(Q(read.columnId), savedColumn);
            QCOMPARE(Q(read.account), QStringLiteral("kept"));
            return;
        }
        QCOMPARE(messages.size(), 1);
        QVERIFY2(messages[0].startsWith(refusedField), qPrintable(messages[0]));
        // Runs pending events, so a queued deletion would already have happened before the check
        // below.
        QCoreApplication::processEvents();
        QVERIFY(!alive.isNull()); // still open, for the user to correct
        QCOMPARE(t::ReadFileBytes(SettingsFile()), before);
        // A refused window stays open and is never deleted by itself, so the test deletes it.
        delete w;
    }

    void typedValuesRoundTripExactly() {
        // Leading and trailing blanks (also the full-width one), Chinese, tag-like text and bytes
        // that are no character all come back as they were typed.
        const std::string values[7] = {"http://127.0.0.1:8080/dede", "\xa1\xa1管理员 "_t, "p w&=%\"'",
                                       "12", " 新闻,科技 "_t, "x\xff\x80y", "是"_t};
        auto* w = new PublishSettingsWindow(dir_->Path());
        for (int i = 0; i < 6; ++i)
            EditBox(*w, kEdits[i])->setText(Q(values[i]));
        // Index 1 saves "是", which matches values[6].
        Combo(*w)->setCurrentIndex(1);
        ClickSave(w);
        QCOMPARE(t::ReadFileBytes(SettingsFile()), FileText(values));

        PublishSettingsWindow again(dir_->Path());
        for (int i = 0; i < 6; ++i)
            QCOMPARE(EditBox(again, kEdits[i])->text(), Q(values[i]));
        QCOMPARE(Combo(again)->currentIndex(), 1);
        // A load followed by a save keeps the file's bytes.
        QVERIFY(again.Save());
        QCOMPARE(t::ReadFileBytes(SettingsFile()), FileText(values));
    }

    void storedTextSelectsTheComboItem_data() {
        QTest::addColumn<std::string>("stored");
        QTest::addColumn<int>("index");
        QTest::addColumn<std::string>("savedBack");
        QTest::newRow("否") << "否"_t << 0 << "否"_t;
        QTest::newRow("是") << "是"_t << 1 << "是"_t;
        // Only the exact text of an item selects it. Anything else, even " 是" with a blank, gives
        // -1 and is saved back as empty.
        QTest::newRow("empty") << std::string() << -1 << std::string();
        QTest::newRow("with a blank") << " 是"_t << -1 << std::string();
        QTest::newRow("other text") << std::string("yes") << -1 << std::string();
    }
    void storedTextSelectsTheComboItem() {
        QFETCH(std::string, stored);
        QFETCH(int, index);
        QFETCH(std::string, savedBack);
        t::WriteFileBytes(SettingsFile(), "[后台网址编辑框]http://h/dede[/后台网址编辑框][栏目ID编辑框]1[/栏目ID编辑框]"
                                          "[是否发布]"_t + stored + "[/是否发布]"_t);
        auto* w = new PublishSettingsWindow(dir_->Path());
        QCOMPARE(Combo(*w)->currentIndex(), index);
        ClickSave(w);
        const std::string values[7] = {"http://h/dede", "", "", "1", "", "", savedBack};
        QCOMPARE(t::ReadFileBytes(SettingsFile()), FileText(values));
    }

    void handEditedFileInAnotherOrderLoadsTheSameValues() {
        // Tags appear in another order, with stray text, mixed LF and CRLF, and no separators;
        // each value is still found by its own tag.
        t::WriteFileBytes(SettingsFile(), "note\r\n[是否发布]否[/是否发布] [内容关键字编辑框]k1[/内容关键字编辑框]\n"
                                          "[栏目ID编辑框]7[/栏目ID编辑框]xx[后台密码编辑框]secret[/后台密码编辑框]"
                                          "[内容标签编辑框]标签[/内容标签编辑框]\r\n\r\n"
                                          "[后台账号编辑框]admin[/后台账号编辑框][后台网址编辑框]http://h/dede[/后台网址编辑框]"_t);
        PublishSettingsWindow w(dir_->Path());
        const char* expected[] = {"http://h/dede", "admin", "secret", "7", "标签", "k1"};
        for (int i = 0; i < 6; ++i)
            QCOMPARE(EditBox(w, kEdits[i])->text(), QString::fromUtf8(expected[i]));
        // The stored "否" selects item 0.
        QCOMPARE(Combo(w)->currentIndex(), 0);
    }

    void closeBoxDiscardsEdits() {
        const std::string values[7] = {"http://a/dede", "u", "p", "1", "t", "k", "否"_t};
        t::WriteFileBytes(SettingsFile(), FileText(values));
        auto* w = new PublishSettingsWindow(dir_->Path());
        QPointer<PublishSettingsWindow> alive(w);
        w->show();
        EditBox(*w, "后台账号编辑框")->setText(QStringLiteral("changed"));
        Combo(*w)->setCurrentIndex(1);
        // Closing returns true and deletes the window, yet the file keeps its earlier bytes.
        QVERIFY(w->close());
        QTRY_VERIFY(alive.isNull());
        QCOMPARE(t::ReadFileBytes(SettingsFile()), FileText(values));
    }

    void failedWriteStillClosesAndKeepsNothing() {
        const std::string missingFolder = dir_->File("no such folder");
        // The folder does not exist, so the write must fail.
        auto* w = new PublishSettingsWindow(missingFolder);
        QPointer<PublishSettingsWindow> alive(w);
        EditBox(*w, "后台网址编辑框")->setText(QStringLiteral("http://h/dede"));
        EditBox(*w, "栏目ID编辑框")->setText(QStringLiteral("1"));
        // Save reports the failure but the window still closes, and no file is created.
        QVERIFY(!w->Save());
        QTRY_VERIFY(alive.isNull());
        QVERIFY(!t::FileExists(missingFolder + "/发布配置.txt"));
    }

    // WordPress's part: shown for it alone, checked on save, written after the seven lines in a
    // file only its owner may read, and its connection test names what is wrong.
    void wordPressValuesSaveTestAndLoad() {
        // A plain loopback site, used as the WordPress address so that the connection test reaches
        // a server that is not WordPress.
        t::TestSite notWordPress;
        auto* w = new PublishSettingsWindow(dir_->Path());
        auto* target = w->findChild<QComboBox*>(QStringLiteral("发布目标"));
        QVERIFY(target);
        QCOMPARE(target->currentText(), QStringLiteral("DedeCMS"));
        w->show();
        QVERIFY(!EditBox(*w, "WordPress网址")->isVisible());
        // Item 1 shows the WordPress fields and makes the window taller than its normal 241.
        target->setCurrentIndex(1);
        QVERIFY(EditBox(*w, "WordPress网址")->isVisible());
        QVERIFY(w->height() > 241);
        QCOMPARE(EditBox(*w, "应用密码")->echoMode(), QLineEdit::Password);
        // A trailing blank is added; the saved address below equals Url(""), with no blank and no
        // final slash.
        EditBox(*w, "WordPress网址")->setText(Q(notWordPress.Url("/") + " "));
        EditBox(*w, "WordPress用户")->setText(QStringLiteral("编辑"));
        EditBox(*w, "应用密码")->setText(QStringLiteral("abcd efgh ijkl"));
        EditBox(*w, "分类")->setText(QStringLiteral("新闻"));
        w->findChild<QComboBox*>(QStringLiteral("文章状态"))->setCurrentIndex(1);
        EditBox(*w, "时间列")->setText(QStringLiteral("3"));
        EditBox(*w, "标签列")->setText(QStringLiteral("x"));

        QTest::mouseClick(w->findChild<QPushButton*>(QStringLiteral("测试连接")), Qt::LeftButton);
        auto* verdict = w->findChild<QLabel*>(QStringLiteral("测试结果"));
        QTRY_COMPARE(verdict->text(), QStringLiteral("地址不是WordPress"));
        QVERIFY(!notWordPress.Requests().empty());

        QStringList messages;
        w->SetMessageSink([&](const QString& text) { messages << text; });
        // Save refuses because the 标签列 text "x" is no number, and gives one message naming the
        // allowed range 0 to 15.
        QVERIFY(!w->Save()); // a column that is no number
        QCOMPARE(messages, QStringList{QStringLiteral("列号须是 0 到 15 的整数")});
        EditBox(*w, "标签列")->setText(QStringLiteral("4"));
        ClickSave(w);

        const std::string file = t::ReadFileBytes(SettingsFile());
        // The WordPress part follows the switch lines in fixed order. 文章状态 index 1 is saved as
        // "草稿", and the empty 标题列 and 正文列 are still written.
        const std::string wordPressPart = "\r\n[发布目标]WordPress[/发布目标]\r\n[WordPress网址]" + notWordPress.Url("") +
                                          "[/WordPress网址]\r\n[WordPress用户]编辑[/WordPress用户]\r\n"
                                          "[应用密码]abcd efgh ijkl[/应用密码]\r\n[分类]新闻[/分类]\r\n[标签列]4[/标签列]\r\n"
                                          "[文章状态]草稿[/文章状态]\r\n[标题列][/标题列]\r\n[正文列][/正文列]\r\n"
                                          "[时间列]3[/时间列]";
        QVERIFY(file.size() > wordPressPart.size());
        // The expected part is converted to Text before its length is taken, so the tail of the
        // file is compared in the file's own bytes.
        QCOMPARE(file.substr(file.size() - gleaner::FromUtf8(wordPressPart).size()), gleaner::FromUtf8(wordPressPart));
        QVERIFY(file.find("[下载远程图片]0[/下载远程图片]\r\n[发布目标]"_t) != std::string::npos);
        struct stat st {};
        QCOMPARE(::stat(SettingsFile().c_str(), &st), 0);
        // After the save, only the owner may read and write the file (mode 0600).
        QCOMPARE(st.st_mode & 0777, 0600u);

        PublishSettingsWindow again(dir_->Path());
        QCOMPARE(again.findChild<QComboBox*>(QStringLiteral("发布目标"))->currentText(), QStringLiteral("WordPress"));
        QCOMPARE(EditBox(again, "应用密码")->text(), QStringLiteral("abcd efgh ijkl"));
        QCOMPARE(again.findChild<QComboBox*>(QStringLiteral("文章状态"))->currentText(), QStringLiteral("草稿"));
        // The empty 标题列 and 正文列 are read as columns 1 and 2, while 时间列 and 标签列 keep the typed 3
        // and 4.
        const gleaner::ArticleColumns columns = gleaner::ArticleColumnsOf(gleaner::LoadPublishSettings(dir_->Path()));
        QCOMPARE(columns.title, 1);
        QCOMPARE(columns.body, 2);
        QCOMPARE(columns.time, 3);
        QCOMPARE(columns.tags, 4);
    }

    // A file others could read is made private by the next save.
    void saveMakesAReadableFilePrivate() {
        t::WriteFileBytes(SettingsFile(), "[后台网址编辑框]http://h/dede[/后台网址编辑框][栏目ID编辑框]1[/栏目ID编辑框]"_t);
        // Mode 0644 lets others read the file; the save must set it back to 0600 rather than only
        // using that mode when creating a file.
        QCOMPARE(::chmod(SettingsFile().c_str(), 0644), 0);
        ClickSave(new PublishSettingsWindow(dir_->Path()));
        struct stat st {};
        QCOMPARE(::stat(SettingsFile().c_str(), &st), 0);
        QCOMPARE(st.st_mode & 0777, 0600u);
    }
};

// QTEST_MAIN builds the application object and runs every private slot of the test class.
QTEST_MAIN(PublishSettingsWindowQTest)
#include "PublishSettingsWindowQTest.moc"
