// The export from the main window: the save dialog (its types, its folder, the current directory it
// leaves alone), the progress bar, the messages, and the files read back by independent readers
// (xlrd, openpyxl, the csv module).

#include "app/Dialogs.h"
#include "app/MainWindow.h"
#include "collect/ResultList.h"
#include "config/ui/RuleEditorWindow.h"
#include "support/TestSupport.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLineEdit>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <functional>
#include <memory>

using namespace gleaner;
namespace t = gleaner::test;

namespace {

// The sheet "Sheet1" as rows of texts, read by xlrd; null when it could not be read.
QJsonArray ReadSheet(const QString& file) {
    QProcess python;
    python.start("/usr/bin/python3",
                 {"-c",
                  "import xlrd, sys, json\n"
                  "s = xlrd.open_workbook(sys.argv[1]).sheet_by_name('Sheet1')\n"
                  "print(json.dumps([[str(v) for v in s.row_values(r)] for r in range(s.nrows)]))\n",
                  file});
    if (!python.waitForFinished(30000) || python.exitCode() != 0) {
        qWarning("xlrd: %s", python.readAllStandardError().constData());
        return {};
    }
    return QJsonDocument::fromJson(python.readAllStandardOutput()).array();
}

// Every row of an .xlsx (openpyxl) or CSV (csv module) export as texts; null when unreadable.
QJsonArray ReadRows(const QString& file, const QString& kind) {
    QProcess python;
    python.start("/usr/bin/python3",
                 {"-c",
                  "import sys, json, csv\n"
                  "if sys.argv[2] == 'xlsx':\n"
                  "    import openpyxl\n"
                  "    s = openpyxl.load_workbook(sys.argv[1], read_only=True)['Sheet1']\n"
                  "    rows = [[v or '' for v in r] for r in s.iter_rows(values_only=True)]\n"
                  "else:\n"
                  "    rows = list(csv.reader(open(sys.argv[1], encoding='utf-8-sig', newline='')))\n"
                  "print(json.dumps(rows))\n",
                  file, kind});
    if (!python.waitForFinished(30000) || python.exitCode() != 0) {
        qWarning("reader: %s", python.readAllStandardError().constData());
        return {};
    }
    return QJsonDocument::fromJson(python.readAllStandardOutput()).array();
}

} // namespace

class MainWindowExportQTest : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<t::TempDir> programDir_;
    std::unique_ptr<ResultList> results_;
    std::unique_ptr<MainWindow> window_;
    QStringList messages_;
    QString previousDir_;

    QProgressBar* Progress() { return window_->findChild<QProgressBar*>("进度条1"); }
    QString ProgramDir() const { return QString::fromStdString(programDir_->Path()); }

    // Acts on the next real save dialog once it is open (modal: the click waits for it). A dialog
    // still open a few seconds later is cancelled, so a failed step fails the test instead of hanging it.
    void WhenDialogOpens(std::function<void(QFileDialog*)> act) {
        auto* timer = new QTimer(this);
        auto acted = std::make_shared<QPointer<QFileDialog>>();
        auto ticks = std::make_shared<int>(0);
        connect(timer, &QTimer::timeout, this, [timer, act, acted, ticks] {
            if (*ticks == 0) {
                auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
                if (!dialog)
                    return;
                *acted = dialog;
                *ticks = 1;
                act(dialog);
                return;
            }
            if (!*acted) { // closed
                timer->deleteLater();
                return;
            }
            if (++*ticks > 150) {
                timer->deleteLater();
                QMetaObject::invokeMethod(*acted, "reject");
                QFAIL("the save dialog did not close");
            }
        });
        timer->start(20);
    }
    // Goes to the folder, types the name into the file name box and clicks 保存, as a user does.
    static void TypeAndSave(QFileDialog* dialog, const QString& folder, const QString& name) {
        dialog->setDirectory(folder);
        auto* nameBox = dialog->findChild<QLineEdit*>("fileNameEdit");
        QVERIFY(nameBox);
        nameBox->setText(name);
        QMetaObject::invokeMethod(dialog, "accept");
    }
    void ClickExport() { QTest::mouseClick(window_->findChild<QPushButton*>("导出execl"), Qt::LeftButton); }

private slots:
    void init() {
        programDir_ = std::make_unique<t::TempDir>();
        previousDir_ = QDir::currentPath();
        QDir::setCurrent(QString::fromStdString(programDir_->Path()));
        results_ = std::make_unique<ResultList>();
        window_ = std::make_unique<MainWindow>(programDir_->Path(), *results_);
        messages_.clear();
        SetMessageBoxRecorder([this](const QString& text) { messages_ << text; });
    }
    void cleanup() {
        window_.reset();
        results_.reset();
        SetMessageBoxRecorder({});
        QDir::setCurrent(previousDir_);
        programDir_.reset();
    }

    void exportsColumnFifteenFirst() {
        std::vector<Text> first, second;
        for (int c = 1; c <= 15; ++c) {
            first.push_back("甲"_t + std::to_string(c));
            second.push_back("it's "_t + std::to_string(c));
        }
        results_->AppendResultRow(first);
        results_->AppendResultRow(second);
        t::TempDir target;
        const QString file = QString::fromStdString(target.File("导出.xls"));
        window_->FileDialog()->SetNextAnswer(file);
        ClickExport();
        QCOMPARE(messages_, QStringList{"导出成功！"});
        QCOMPARE(Progress()->maximum(), 2);
        QCOMPARE(Progress()->value(), 2);
        QCOMPARE(QDir::currentPath(), ProgramDir());

        const QJsonArray rows = ReadSheet(file);
        QCOMPARE(rows.size(), 3);
        QStringList header;
        for (const auto& v : rows[0].toArray())
            header << v.toString();
        QCOMPARE(header,
                 (QStringList{"15", "1", "2", "3", "4", "5", "6", "7", "8", "9", "10", "11", "12", "13", "14"}));
        QCOMPARE(rows[1].toArray()[0].toString(), QStringLiteral("甲15"));
        QCOMPARE(rows[1].toArray()[1].toString(), QStringLiteral("甲1"));
        QCOMPARE(rows[2].toArray()[14].toString(), QStringLiteral("it's 14"));

        // The rule editor still works on the program folder's file, the one the runs read.
        t::WriteFileBytes(target.File("采集配置.txt"), "[起始页]7[/起始页]"_t);
        t::WriteFileBytes(programDir_->File("采集配置.txt"), "[起始页]3[/起始页]"_t);
        RuleEditorWindow* editor = window_->OpenRuleEditor();
        QCOMPARE(editor->findChild<QPlainTextEdit*>("编辑框1")->toPlainText(), QStringLiteral("[起始页]3[/起始页]"));
        editor->close();
    }

    void realDialogOffersTheThreeTypesAndKeepsItsOwnFolder() {
        results_->AppendResultRow({"=1+1"_t, "第一行\r\n第二行"_t});
        t::TempDir target;
        const QString folder = QString::fromStdString(target.Path());
        const QStringList types{"Excel 工作簿 (*.xlsx)", "Excel 97-2003 工作簿 (*.xls)", "CSV UTF-8 (*.csv)"};

        // First: the program folder, the three types, .xlsx chosen; a name without a suffix gets it.
        QStringList filters, shown;
        WhenDialogOpens([&](QFileDialog* dialog) {
            filters = dialog->nameFilters();
            shown << dialog->selectedNameFilter() << dialog->directory().absolutePath();
            TypeAndSave(dialog, folder, "rows");
        });
        ClickExport();
        QCOMPARE(filters, types);
        QCOMPARE(shown, (QStringList{types[0], ProgramDir()}));
        QCOMPARE(messages_, QStringList{"导出成功！"});
        QCOMPARE(QDir::currentPath(), ProgramDir());
        const QJsonArray xlsx = ReadRows(folder + "/rows.xlsx", "xlsx");
        QCOMPARE(xlsx.size(), 2);
        QCOMPARE(xlsx[1].toArray()[1].toString(), QStringLiteral("=1+1"));

        // Next: the dialog opens where the last export went; the type chosen in its list decides.
        WhenDialogOpens([&](QFileDialog* dialog) {
            shown = QStringList{dialog->directory().absolutePath()};
            auto* typeList = dialog->findChild<QComboBox*>("fileTypeCombo");
            QVERIFY(typeList);
            typeList->setFocus();
            QTest::keyClick(typeList, Qt::Key_Down);
            QTest::keyClick(typeList, Qt::Key_Down);
            TypeAndSave(dialog, folder, "rows");
        });
        ClickExport();
        QCOMPARE(shown, QStringList{folder});
        QCOMPARE(messages_.size(), 2);
        const QJsonArray csv = ReadRows(folder + "/rows.csv", "csv");
        QCOMPARE(csv.size(), 2);
        QCOMPARE(csv[1].toArray()[2].toString(), QStringLiteral("第一行\r\n第二行"));

        // A typed suffix of the three wins over the type.
        WhenDialogOpens([&](QFileDialog* dialog) {
            dialog->selectNameFilter(types[2]);
            TypeAndSave(dialog, folder, "typed.xls");
        });
        ClickExport();
        QCOMPARE(messages_.size(), 3);
        QCOMPARE(ReadSheet(folder + "/typed.xls").size(), 2);
        QVERIFY(!QFileInfo::exists(folder + "/typed.xls.csv"));
        QCOMPARE(QDir::currentPath(), ProgramDir());
        QCOMPARE(window_->FileDialog()->Folder(), folder);
    }

    void answeredTypesChooseTheFormat() {
        results_->AppendResultRow({"a"_t});
        t::TempDir target;
        const QString folder = QString::fromStdString(target.Path());
        window_->FileDialog()->SetNextAnswer(folder + "/plain", 2); // CSV chosen, no suffix typed
        ClickExport();
        QCOMPARE(ReadRows(folder + "/plain.csv", "csv").size(), 2);
        window_->FileDialog()->SetNextAnswer(folder + "/book.XLSX", 1); // .xls chosen, .xlsx typed
        ClickExport();
        QCOMPARE(ReadRows(folder + "/book.XLSX", "xlsx").size(), 2);
        QCOMPARE(messages_, (QStringList{"导出成功！", "导出成功！"}));
        QCOMPARE(QDir::currentPath(), ProgramDir());
    }

    void menuEntryExportsTooAndAnEmptyListGivesTheHeader() {
        t::TempDir target;
        const QString file = QString::fromStdString(target.File("empty.xls"));
        window_->FileDialog()->SetNextAnswer(file);
        QAction* entry = nullptr;
        for (QAction* a : window_->menuBar()->actions().first()->menu()->actions())
            if (a->text() == QStringLiteral("导出数据"))
                entry = a;
        QVERIFY(entry);
        entry->trigger();
        QCOMPARE(messages_, QStringList{"导出成功！"});
        QCOMPARE(ReadSheet(file).size(), 1);
    }

    void cancelDoesNothing() {
        results_->AppendResultRow({"a"_t});
        Progress()->setRange(0, 10);
        Progress()->setValue(7);
        window_->FileDialog()->SetNextAnswer(QString()); // cancelled
        ClickExport();
        QVERIFY(messages_.isEmpty());
        QCOMPARE(Progress()->maximum(), 10);
        QCOMPARE(Progress()->value(), 7);
        QCOMPARE(QDir::currentPath(), QString::fromStdString(programDir_->Path()));
    }

    void failureSaysWhy() {
        results_->AppendResultRow({"a"_t});
        t::TempDir target;
        // A folder stands where the workbook should go: it cannot be replaced by a file.
        QDir().mkpath(QString::fromStdString(target.File("taken.xls")));
        window_->FileDialog()->SetNextAnswer(QString::fromStdString(target.File("taken.xls")));
        ClickExport();
        QCOMPARE(messages_.size(), 1);
        QVERIFY2(messages_[0].startsWith(QStringLiteral("导出失败：")), qPrintable(messages_[0]));
        QVERIFY(messages_[0].size() > 5);
    }
};

QTEST_MAIN(MainWindowExportQTest)
#include "MainWindowExportQTest.moc"
