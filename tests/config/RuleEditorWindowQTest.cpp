// The rule editor against real files in temporary folders: byte-exact load and save, the zero-byte
// cut, the close box, the file's encoding kept, the program folder whatever the current directory,
// and a save that fails.

#include "config/ui/RuleEditorWindow.h"
#include "support/TestSupport.h"
#include "text/Text.h"

#include <QDir>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>

#include <filesystem>
#include <memory>

using gleaner::RuleEditorWindow;
using gleaner::operator""_t;
namespace t = gleaner::test;

// QFETCH and addColumn with std::string columns need the type registered as a Qt metatype.
Q_DECLARE_METATYPE(std::string)

class RuleEditorWindowQTest : public QObject {
    Q_OBJECT

private:
    // dir_ is rebuilt by init before each test function, and before each data row, and removed by
    // cleanup. Every case therefore starts with an empty program folder.
    std::unique_ptr<t::TempDir> dir_;

    // The rules file always lives directly in the program folder that was handed to the editor.
    std::string RulesFile() const { return dir_->File("采集配置.txt"); }
    // Controls are looked up by objectName, so renaming an object in the window breaks these
    // lookups.
    static QPlainTextEdit* Edit(RuleEditorWindow& w) { return w.findChild<QPlainTextEdit*>("编辑框1"); }
    static QPushButton* SaveButton(RuleEditorWindow& w) { return w.findChild<QPushButton*>("按钮1"); }
    // Editors are allocated on the heap when a save or close may destroy them; stack instances are
    // used only where the window must survive to the end of the scope.
    RuleEditorWindow* NewEditor() const { return new RuleEditorWindow(dir_->Path()); }

private slots:
    void init() { dir_ = std::make_unique<t::TempDir>(); }
    void cleanup() { dir_.reset(); }

    // The window's title, size, position and control geometry are fixed values, and the form tab
    // is shown first, with the text edit on tab index 1.
    void windowAndControls() {
        RuleEditorWindow w(dir_->Path());
        QCOMPARE(w.windowTitle(), QStringLiteral("编辑规则"));
        QCOMPARE(w.size(), QSize(814, 377));
        QCOMPARE(w.pos(), QPoint(50, 50));
        QVERIFY(Edit(w));
        // The form first, the text one tab away, where the text box stood.
        auto* tabs = w.findChild<QTabWidget*>("规则页签");
        QVERIFY(tabs);
        QCOMPARE(tabs->geometry(), QRect(19, 12, 772, 300));
        QCOMPARE(tabs->currentIndex(), 0);
        QCOMPARE(tabs->tabText(0), QStringLiteral("表单"));
        QCOMPARE(tabs->widget(1), Edit(w));
        QCOMPARE(Edit(w)->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
        QVERIFY(SaveButton(w));
        QCOMPARE(SaveButton(w)->text(), QStringLiteral("保存"));
        QCOMPARE(SaveButton(w)->geometry(), QRect(380, 314, 112, 32));
    }

    // The shown column holds the text the edit box must display. A null QString skips that
    // comparison, while the empty row passes QString(""), which is non-null, so its empty display
    // is still checked.
    void unchangedTextSavesTheSameBytes_data() {
        QTest::addColumn<std::string>("bytes");
        QTest::addColumn<QString>("shown");
        const std::string gbk = "[起始页]1[/起始页]"_t; // code-page bytes
        QTest::newRow("crlf") << (gbk + "\r\n[结束页]5[/结束页]\r\n"_t) << QStringLiteral("[起始页]1[/起始页]\n[结束页]5[/结束页]\n");
        QTest::newRow("lf") << (gbk + "\n\n"_t) << QStringLiteral("[起始页]1[/起始页]\n\n");
        // The raw rows (mixed and lone CR, invalid bytes) are compared only as bytes, because how
        // they appear on screen is not fixed here.
        QTest::newRow("mixed and lone cr") << std::string("a\r\nb\nc\rd\r\n") << QString();
        QTest::newRow("bytes that are no character") << std::string("x\xff\x80y\x81\r\n") << QString();
        QTest::newRow("tab and nbsp") << ("\t"_t + gleaner::FromUtf8("\u00a0") + "z"_t) << QString(); // shown as a blank
        QTest::newRow("empty") << std::string() << QString("");
    }
    // Deleting the file before clicking save proves the bytes come from the editor's own copy and
    // not from a file left in place. The save also closes the window, which the QPointer then sees
    // as destroyed.
    void unchangedTextSavesTheSameBytes() {
        QFETCH(std::string, bytes);
        QFETCH(QString, shown);
        t::WriteFileBytes(RulesFile(), bytes);
        auto* w = NewEditor();
        QPointer<RuleEditorWindow> alive(w);
        w->show();
        if (!shown.isNull())
            QCOMPARE(Edit(*w)->toPlainText(), shown);
        // The file is replaced (not rewritten in place) even when nothing changed.
        std::filesystem::remove(RulesFile());
        QTest::mouseClick(SaveButton(*w), Qt::LeftButton);
        QCOMPARE(t::ReadFileBytes(RulesFile()), bytes);
        // Destruction happens once events are processed, so the check polls until the QPointer
        // clears.
        QTRY_VERIFY(alive.isNull()); // the save closes and destroys the window
    }

    // Text typed at the end takes the file's existing line-end style. A file that does not exist
    // yet gets CRLF.
    void editedTextKeepsTheFileLineEnds_data() {
        QTest::addColumn<std::string>("before");
        QTest::addColumn<std::string>("after");
        QTest::newRow("crlf file") << "[a]1[/a]\r\n"_t << "[a]1[/a]\r\n[b]2[/b]\r\n"_t;
        QTest::newRow("lf file, nbsp kept") << ("[a]"_t + gleaner::FromUtf8("\u00a0") + "[/a]\n"_t)
                                            << ("[a]"_t + gleaner::FromUtf8("\u00a0") + "[/a]\n[b]2[/b]\n"_t);
        // With before empty, no file is written at all, so this row covers a new file rather than
        // an empty one.
        QTest::newRow("new file") << std::string() << "[b]2[/b]\r\n"_t;
    }
    void editedTextKeepsTheFileLineEnds() {
        QFETCH(std::string, before);
        QFETCH(std::string, after);
        if (!before.empty())
            t::WriteFileBytes(RulesFile(), before);
        auto* w = NewEditor();
        w->show();
        // The cursor is moved to the end first; otherwise keyClicks would insert at position 0,
        // before the existing text.
        QTextCursor cursor = Edit(*w)->textCursor();
        cursor.movePosition(QTextCursor::End);
        Edit(*w)->setTextCursor(cursor);
        QTest::keyClicks(Edit(*w), "[b]2[/b]");
        QTest::keyClick(Edit(*w), Qt::Key_Return);
        QVERIFY(w->Save());
        QCOMPARE(t::ReadFileBytes(RulesFile()), after);
    }

    // Loading stops at the first zero byte, so only head is shown. Saving writes only head, and
    // the second rule and "tail" are dropped from the file.
    void zeroByteCutsTheText() {
        const std::string head = "[定时时间]2[/定时时间]"_t;
        t::WriteFileBytes(RulesFile(), head + '\0' + "[起始页]9"_t + '\0' + "tail");
        auto* w = NewEditor();
        w->show();
        QCOMPARE(Edit(*w)->toPlainText(), QStringLiteral("[定时时间]2[/定时时间]"));
        QVERIFY(w->Save());
        QCOMPARE(t::ReadFileBytes(RulesFile()), head);
    }

    // close() returns true, destroys the window and discards the typed text, so the file keeps its
    // original bytes.
    void closeBoxDiscardsEdits() {
        const std::string before = "[起始页]1[/起始页]\r\n"_t;
        t::WriteFileBytes(RulesFile(), before);
        auto* w = NewEditor();
        QPointer<RuleEditorWindow> alive(w);
        w->show();
        QTest::keyClicks(Edit(*w), "changed");
        QVERIFY(w->close());
        QTRY_VERIFY(alive.isNull());
        QCOMPARE(t::ReadFileBytes(RulesFile()), before);
    }

    // A missing file opens as an empty editor, and the first save creates it in the code-page
    // encoding produced by _t.
    void missingFileOpensEmptyAndSaveCreatesIt() {
        QVERIFY(!t::FileExists(RulesFile()));
        auto* w = NewEditor();
        w->show();
        QCOMPARE(Edit(*w)->toPlainText(), QString());
        Edit(*w)->insertPlainText(QStringLiteral("[目录名]站点[/目录名]"));
        QVERIFY(w->Save());
        QCOMPARE(t::ReadFileBytes(RulesFile()), "[目录名]站点[/目录名]"_t);
    }

    void aFileThatCannotBeReadIsNeitherShownEmptyNorSavedOver() {
        t::WriteFileBytes(RulesFile(), "[起始页]1[/起始页]"_t);
        // 17u << 20 is 17 × 1,048,576 = 17,825,792 bytes, padded with zero bytes after the short
        // rule. The 10 MiB file in largeFileLoadsWhole loads, so the size refusal falls between
        // the two sizes.
        std::filesystem::resize_file(RulesFile(), 17u << 20);
        RuleEditorWindow w(dir_->Path());
        // The refusal shows up in four ways: a read-only edit box, a placeholder naming the file,
        // a disabled save button and Save() returning false. The file size afterwards shows
        // nothing was written.
        QVERIFY(Edit(w)->isReadOnly());
        QCOMPARE(Edit(w)->placeholderText(), QStringLiteral("采集配置.txt太大"));
        QVERIFY(!SaveButton(w)->isEnabled());
        QVERIFY(!w.Save());
        QCOMPARE(std::filesystem::file_size(RulesFile()), std::uintmax_t(17u << 20));
    }

    // The working directory is moved to another folder that holds its own rules file. The editor
    // still reads and writes only the folder it was given.
    void programFolderWhateverTheCurrentDirectory() {
        t::TempDir other;
        t::WriteFileBytes(RulesFile(), "first"_t);
        t::WriteFileBytes(other.File("采集配置.txt"), "second"_t);
        const QString previous = QDir::currentPath();
        QVERIFY(QDir::setCurrent(QString::fromStdString(other.Path())));
        auto* w = NewEditor();
        w->show();
        QCOMPARE(Edit(*w)->toPlainText(), QStringLiteral("first"));
        Edit(*w)->setPlainText(QStringLiteral("third"));
        const bool saved = w->Save();
        // The previous directory is restored before QVERIFY, because a failing QVERIFY returns at
        // once and would otherwise leave the whole run in the wrong directory.
        QDir::setCurrent(previous);
        QVERIFY(saved);
        QCOMPARE(t::ReadFileBytes(RulesFile()), std::string("third"));
        QCOMPARE(t::ReadFileBytes(other.File("采集配置.txt")), std::string("second"));
    }

    // A directory with the rules file's name makes the save fail. The window then stays open with
    // its text, and a message box named 保存失败 explains the failure.
    void failedWriteSaysSoAndKeepsTheText() {
        // A folder in the file's place: the replacing rename cannot succeed.
        std::filesystem::create_directory(RulesFile());
        auto* w = NewEditor();
        QPointer<RuleEditorWindow> alive(w);
        w->show();
        Edit(*w)->setPlainText(QStringLiteral("kept"));
        QVERIFY(!w->Save());
        auto* box = w->findChild<QMessageBox*>("保存失败");
        QVERIFY(box);
        // The box becomes visible only after events are processed, so the check polls.
        QTRY_VERIFY(box->isVisible());
        QCOMPARE(box->text(), QStringLiteral("保存失败：采集配置.txt 同名的文件夹已存在"));
        box->accept();
        QVERIFY(!alive.isNull());
        QVERIFY(w->isVisible());
        QCOMPARE(Edit(*w)->toPlainText(), QStringLiteral("kept"));
        QVERIFY(std::filesystem::is_directory(RulesFile()));
        // Once the place is free, the same text saves.
        std::filesystem::remove(RulesFile());
        QVERIFY(w->Save());
        QCOMPARE(t::ReadFileBytes(RulesFile()), std::string("kept"));
        QTRY_VERIFY(alive.isNull());
    }

    void fileIsWrittenBackInItsEncoding_data() {
        QTest::addColumn<std::string>("before");
        QTest::addColumn<std::string>("after");
        // The utf16 helper writes a byte-order mark, then each code unit in the chosen order. For
        // example, '[' (0x005B) becomes 5B 00 little-endian and 00 5B big-endian. Every character
        // here lies in the BMP, so each one is a single unit.
        const auto utf16 = [](const std::u16string& text, bool bigEndian) {
            std::string out = bigEndian ? "\xFE\xFF" : "\xFF\xFE";
            for (const char16_t u : text) {
                out.push_back(static_cast<char>(bigEndian ? u >> 8 : u & 0xFF));
                out.push_back(static_cast<char>(bigEndian ? u & 0xFF : u >> 8));
            }
            return out;
        };
        const std::string bom = "\xEF\xBB\xBF";
        // Without _t the literal keeps the source's UTF-8 bytes, which sets this row apart from
        // the gbk row.
        QTest::newRow("utf8") << std::string("[起始页]1[/起始页]\r\n")
                              << std::string("[起始页]1[/起始页]\r\n[b]2[/b]\r\n");
        QTest::newRow("utf8 with bom") << bom + "[目录名]站[/目录名]\n" << bom + "[目录名]站[/目录名]\n[b]2[/b]\n";
        QTest::newRow("utf16 le") << utf16(u"[起始页]1[/起始页]\r\n", false)
                                  << utf16(u"[起始页]1[/起始页]\r\n[b]2[/b]\r\n", false);
        // The big-endian file has no line end at all, so the typed Return falls back to CRLF, the
        // same default as a new file.
        QTest::newRow("utf16 be") << utf16(u"[起始页]1[/起始页]", true) << utf16(u"[起始页]1[/起始页][b]2[/b]\r\n", true);
        QTest::newRow("gbk") << "[起始页]1[/起始页]\r\n"_t << "[起始页]1[/起始页]\r\n[b]2[/b]\r\n"_t;
    }
    void fileIsWrittenBackInItsEncoding() {
        QFETCH(std::string, before);
        QFETCH(std::string, after);
        t::WriteFileBytes(RulesFile(), before);
        // Unchanged, the file keeps its bytes.
        auto* w = NewEditor();
        w->show();
        const QString shown = Edit(*w)->toPlainText();
        // Either start is accepted because the BOM row holds 目录名 where the others hold 起始页.
        QVERIFY(shown.startsWith(QStringLiteral("[起始页]1[/起始页]")) || shown.startsWith(QStringLiteral("[目录名]站[/目录名]")));
        QVERIFY(w->Save());
        QCOMPARE(t::ReadFileBytes(RulesFile()), before);
        // Edited, it keeps its encoding.
        w = NewEditor();
        w->show();
        QTextCursor cursor = Edit(*w)->textCursor();
        cursor.movePosition(QTextCursor::End);
        Edit(*w)->setTextCursor(cursor);
        QTest::keyClicks(Edit(*w), "[b]2[/b]");
        QTest::keyClick(Edit(*w), Qt::Key_Return);
        QVERIFY(w->Save());
        QCOMPARE(t::ReadFileBytes(RulesFile()), after);
    }

    void largeFileLoadsWhole() {
        std::string big;
        const std::string line = "[内容页面规则]<a href=\"(.*?)\">(.*?)</a>[/内容页面规则]\r\n"_t;
        // The line is repeated until the text reaches at least 10 MiB, so big.size() is an exact
        // multiple of line.size().
        while (big.size() < 10u * 1024 * 1024)
            big += line;
        t::WriteFileBytes(RulesFile(), big);
        auto* w = NewEditor();
        w->show();
        // The final CRLF leaves an empty last block, so the block count is the line count plus
        // one. For example, 3 lines give 4 blocks.
        QCOMPARE(Edit(*w)->blockCount(), static_cast<int>(big.size() / line.size()) + 1);
        QVERIFY(w->Save());
        QCOMPARE(t::ReadFileBytes(RulesFile()), big);
    }
};

// QTEST_MAIN creates the application and runs each private slot. Including the .moc file is needed
// because the Q_OBJECT class is declared in this .cpp.
QTEST_MAIN(RuleEditorWindowQTest)
#include "RuleEditorWindowQTest.moc"
