// What the main window shows beyond the form: Qt's own texts in Chinese, a run's progress on the
// bar and the tray tip, controls that follow a resized window, the cell viewer and the copy of
// cells, and the monitoring box's refusal and next-run time.

#include "app/CellViewer.h"
#include "app/CollectionControl.h"
#include "app/MainWindow.h"
#include "app/MainWindowLayout.h"
#include "app/QtRunView.h"
#include "app/QtTranslations.h"
#include "app/ResultListModel.h"
#include "app/ResultViewActions.h"
#include "collect/ResultList.h"
#include "config/CollectionSettings.h"
#include "fixtures/TestSite.h"
#include "WindowTestSupport.h"
#include "support/TestSupport.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QDateTime>
#include <QDialogButtonBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QHeaderView>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSystemTrayIcon>
#include <QTableView>
#include <QTest>
#include <QTimer>

#include <chrono>
#include <condition_variable>
#include <limits>
#include <memory>
#include <mutex>
#include <string>

using namespace gleaner;
namespace t = gleaner::test;

namespace {


// Builds the tagged rules text the window reads from its rules file: a start page of 1, the given
// end page, a list address made of the prefix and ".html", no delay, and then either a one-level
// content pattern that takes link and text from each list item or a two-level pair of patterns
// that follows each link and takes the title from the page it leads to. The tests write this text
// with WriteRules before clicking "采集".
std::string Rules(const std::string& prefix, int endPage, bool twoLevel) {
    std::string rules = "[起始页]1[/起始页][结束页]"_t + std::to_string(endPage) + "[/结束页]\r\n[采集网址前面]"_t +
                        prefix + "[/采集网址前面][采集网址结尾].html[/采集网址结尾]\r\n"_t +
                        "[目录名]site[/目录名][模拟人工]0[/模拟人工][延迟时间]0[/延迟时间]\r\n"_t;
    if (twoLevel)
        return rules + "[采集二级页面]1[/采集二级页面][二级页面规则]<a href=\"([^\"]+)\">[/二级页面规则]\r\n"_t +
               "[内容页面规则]class=\"title\">([^<]+)<[/内容页面规则]\r\n"_t;
    return rules +
           "[采集二级页面]0[/采集二级页面][内容页面规则]<li><a href=\"(.*?)\">(.*?)</a></li>[/内容页面规则]\r\n"_t;
}

// Joins cells with tabs, the field separator the copy tests expect between cells of one row.
QString Tabbed(const QStringList& cells) { return cells.join(QLatin1Char('\t')); }

} // namespace

class MainWindowViewQTest : public QObject {
    Q_OBJECT

private:
    // Made fresh by init and removed by cleanup, so each test reads and writes only its own files.
    std::unique_ptr<t::TempDir> dir_;
    std::unique_ptr<ResultList> results_;
    // Built with a reference to *results_, so cleanup must destroy it before results_.
    std::unique_ptr<MainWindow> window_;
    // The working directory from before init, set back in cleanup.
    QString previousDir_;

    // Every lookup goes by object name under the window; a null result fails the QVERIFY that
    // follows in CheckPlaces.
    template <class T> T* Find(const char* name) { return t::FindControl<T>(window_.get(), name); }
    QWidget* Control(const char* name) { return Find<QWidget>(name); }
    QLabel* Status() { return Find<QLabel>("标签2"); }
    QProgressBar* Bar() { return Find<QProgressBar>("进度条1"); }
    QTableView* List() { return Find<QTableView>("超级列表框1"); }
    QCheckBox* Monitor() { return Find<QCheckBox>("选择框1"); }
    // The rules file sits in the test's temporary directory, which is also the path the window was
    // given.
    void WriteRules(const std::string& rules) { t::WriteFileBytes(dir_->File("采集配置.txt"), rules); }
    void Click(const char* name) { QTest::mouseClick(Find<QAbstractButton>(name), Qt::LeftButton); }

    // Every control at its form place moved and grown by the growth.
    void CheckPlaces(int dx, int listDy, int paneDy) {
        struct Expected {
            const char* name;
            QRect place;
        };
        const Expected expected[] = {
            {"分组框1", {9, 2, 897 + dx, 312 + listDy}},
            {"超级列表框1", {19, 18, 877 + dx, 288 + listDy}},
            {"进度条1", {40, 318 + listDy, 840 + dx, 24}},
            {"标签2", {23, 350 + listDy, 249 + dx, 26}},
            {"显示网页", {321 + dx, 352 + listDy, 91, 24}},
            {"导出execl", {429 + dx, 352 + listDy, 64, 24}},
            {"发布", {504 + dx, 352 + listDy, 64, 24}},
            {"发布配置", {575 + dx, 352 + listDy, 64, 24}},
            {"编辑规则", {653 + dx, 352 + listDy, 64, 24}},
            {"采集", {732 + dx, 352 + listDy, 83, 24}},
            {"选择框1", {831 + dx, 352 + listDy, 70, 24}},
            {"分组框2", {10, 390 + listDy, 896 + dx, 202 + paneDy}},
            {"超文本浏览框1", {28, 409 + listDy, 864 + dx, 176 + paneDy}},
            {"图片框1", {576, 48, 176, 40}},
        };
        for (const Expected& e : expected) {
            QWidget* control = Control(e.name);
            QVERIFY(control);
            // The warning names the control before QCOMPARE fails, because the rectangles alone do
            // not say which control was off.
            if (control->geometry() != e.place)
                qWarning() << e.name << control->geometry() << "expected" << e.place;
            QCOMPARE(control->geometry(), e.place);
        }
    }

private slots:
    // Installs the translations once for the whole run; qtDialogsSpeakChinese checks that they
    // took effect.
    void initTestCase() { QVERIFY(InstallQtTranslations(*qApp)); }

    void init() {
        dir_ = std::make_unique<t::TempDir>();
        previousDir_ = QDir::currentPath();
        // The current directory is switched to the temporary one as well, and the previous one is
        // kept so cleanup can switch back.
        QVERIFY(QDir::setCurrent(QString::fromStdString(dir_->Path())));
        // Resets ProcessSettings() before each window is built, so one test's settings do not
        // carry into the next.
        ProcessSettings().Reset();
        results_ = std::make_unique<ResultList>();
        window_ = std::make_unique<MainWindow>(dir_->Path(), *results_);
    }
    void cleanup() {
        window_.reset();
        results_.reset();
        // The old working directory comes back before the temporary one is removed, so the process
        // never sits in a deleted directory.
        QDir::setCurrent(previousDir_);
        dir_.reset();
    }

    void qtDialogsSpeakChinese() {
        QMessageBox box(QMessageBox::Question, QStringLiteral("网页采集器"), QStringLiteral("继续？"),
                        QMessageBox::Ok | QMessageBox::Cancel);
        QCOMPARE(box.button(QMessageBox::Ok)->text(), QStringLiteral("确定"));
        QCOMPARE(box.button(QMessageBox::Cancel)->text(), QStringLiteral("取消"));

        // Qt's own save dialog, as the export shows it where the desktop offers no native one.
        QFileDialog dialog(window_.get());
        // Without this option the platform dialog may open instead, and it has none of Qt's own
        // buttons or labels to inspect.
        dialog.setOption(QFileDialog::DontUseNativeDialog);
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        auto* buttons = dialog.findChild<QDialogButtonBox*>();
        QVERIFY(buttons);
        QCOMPARE(buttons->button(QDialogButtonBox::Cancel)->text(), QStringLiteral("取消"));
        // Only the start of the Save text is checked, so any text the translation adds after it
        // still passes.
        QVERIFY2(buttons->button(QDialogButtonBox::Save)->text().startsWith(QStringLiteral("保存")),
                 qPrintable(buttons->button(QDialogButtonBox::Save)->text()));
        auto* lookIn = dialog.findChild<QLabel*>(QStringLiteral("lookInLabel"));
        QVERIFY(lookIn);
        // Passes as long as the label is no longer the untranslated English one.
        QVERIFY2(!lookIn->text().contains(QStringLiteral("Look in")), qPrintable(lookIn->text()));
    }

    void progressOfASingleLevelRun() {
        t::TestSite site;
        t::Gate hold;
        site.Handle("/list_2.html", [&](const t::SiteRequest&) {
            // Holds page 2 until the test opens the gate, so the bar and tray tip can be read
            // while only page 1 is done.
            hold.Wait();
            return t::SiteResponse{
                200, {{"Content-Type", "text/html; charset=gbk"}}, t::TestSite::ListPageHtml(2, 3, false)};
        });
        // Each page step is worth 1000 bar units, so three steps give a maximum of 3000.
        WriteRules(Rules(site.Url("/list_"), 4, false)); // three page steps
        window_->show();
        // The bar as the last export left it.
        Bar()->setRange(0, 10);
        Bar()->setValue(10);
        QCOMPARE(window_->TrayIcon()->toolTip(), QStringLiteral("网页采集器"));

        Click("采集");
        QTRY_VERIFY_WITH_TIMEOUT(hold.Reached(), 10000);
        QTRY_COMPARE(Bar()->value(), 1000); // one step of three done
        QCOMPARE(Bar()->maximum(), 3000);
        QCOMPARE(Bar()->minimum(), 0);
        // Three items from page 1 are counted while page 2 is still held.
        QTRY_COMPARE(window_->TrayIcon()->toolTip(), QStringLiteral("网页采集器 - 已采集 3 条"));
        hold.Open();
        QTRY_COMPARE_WITH_TIMEOUT(Status()->text(), QStringLiteral("采集保存完毕"), 10000);
        QCOMPARE(Bar()->value(), 3000);
        QCOMPARE(Bar()->maximum(), 3000);
        // Three pages of three items make 9.
        QCOMPARE(window_->TrayIcon()->toolTip(), QStringLiteral("网页采集器 - 已采集 9 条"));

        // The next run starts from an empty bar, on a range of its own.
        t::Gate first;
        site.Handle("/list_1.html", [&](const t::SiteRequest&) {
            first.Wait();
            return t::SiteResponse{
                200, {{"Content-Type", "text/html; charset=gbk"}}, t::TestSite::ListPageHtml(1, 3, false)};
        });
        // End page 3 gives two steps, a maximum of 2000, and the bar must start again at 0 rather
        // than keep 3000.
        WriteRules(Rules(site.Url("/list_"), 3, false));
        Click("采集");
        QTRY_VERIFY_WITH_TIMEOUT(first.Reached(), 10000);
        QTRY_COMPARE(Bar()->value(), 0);
        QCOMPARE(Bar()->maximum(), 2000);
        first.Open();
        QTRY_COMPARE_WITH_TIMEOUT(Status()->text(), QStringLiteral("采集保存完毕"), 10000);
        QCOMPARE(Bar()->value(), 2000);
        // The count runs on across runs because results_ is not cleared: 9 plus this run's 6 makes
        // 15.
        QCOMPARE(window_->TrayIcon()->toolTip(), QStringLiteral("网页采集器 - 已采集 15 条"));
    }

    void progressOfATwoLevelRunMovesWithinAStep() {
        t::TestSite site;
        // List pages whose items are whole addresses, as two-level rules need.
        site.Handle("/abs/list_*", [&](const t::SiteRequest& r) {
            // Takes the single character after "/abs/list_" as the page number, which is enough
            // while there are fewer than ten pages.
            const std::string n = r.path.substr(std::string("/abs/list_").size(), 1);
            std::string body = "<ul>\n";
            for (int j = 1; j <= 3; ++j)
                body += "<li><a href=\"" + site.Url("/content/" + n + "_" + std::to_string(j) + ".html") +
                        "\">item</a></li>\n";
            return t::SiteResponse{200, {}, body + "</ul>\n"};
        });
        t::Gate second, third;
        // Gates on items 2 and 3 of page 2 stop the run inside a step, so partial progress within
        // that step can be seen.
        site.Handle("/content/2_2.html", [&](const t::SiteRequest&) {
            second.Wait();
            return t::SiteResponse{200, {}, t::TestSite::ContentPageHtml(2, 2, false)};
        });
        site.Handle("/content/2_3.html", [&](const t::SiteRequest&) {
            third.Wait();
            return t::SiteResponse{200, {}, t::TestSite::ContentPageHtml(2, 3, false)};
        });
        WriteRules(Rules(site.Url("/abs/list_"), 3, true)); // two page steps of three items
        window_->show();
        Click("采集");
        QTRY_VERIFY_WITH_TIMEOUT(second.Reached(), 10000);
        // Step 1 is done (1000), and one of the three items of step 2 counts as a third of a step:
        // 1000 + 333 = 1333.
        QTRY_COMPARE(Bar()->value(), 1000 + 1000 / 3); // step 2, its first item taken
        QCOMPARE(Bar()->maximum(), 2000);
        second.Open();
        QTRY_VERIFY_WITH_TIMEOUT(third.Reached(), 10000);
        // Two items of step 2 done: 1000 + 666 = 1666.
        QTRY_COMPARE(Bar()->value(), 1000 + 2000 / 3);
        third.Open();
        QTRY_COMPARE_WITH_TIMEOUT(Status()->text(), QStringLiteral("采集保存完毕"), 10000);
        QCOMPARE(Bar()->value(), 2000);
        // Two steps of three items each make 6 rows.
        QCOMPARE(results_->RowCount(), 6);
        QCOMPARE(window_->TrayIcon()->toolTip(), QStringLiteral("网页采集器 - 已采集 6 条"));
    }

    void progressSteps_data() {
        QTest::addColumn<qint64>("done");
        QTest::addColumn<qint64>("total");
        QTest::addColumn<int>("value");
        QTest::addColumn<int>("maximum");
        QTest::newRow("start") << qint64(0) << qint64(3000) << 0 << 3000;
        QTest::newRow("middle") << qint64(1333) << qint64(3000) << 1333 << 3000;
        QTest::newRow("end") << qint64(3000) << qint64(3000) << 3000 << 3000;
        // With nothing to do the bar reads as full: 1 of 1 rather than an empty 0 of 0.
        QTest::newRow("nothing to do: full") << qint64(0) << qint64(0) << 1 << 1;
        // Values outside 0 to total are clamped, in this row and the next.
        QTest::newRow("beyond the total") << qint64(5000) << qint64(3000) << 3000 << 3000;
        QTest::newRow("below zero") << qint64(-5) << qint64(3000) << 0 << 3000;
    }
    void progressSteps() {
        QFETCH(qint64, done);
        QFETCH(qint64, total);
        QFETCH(int, value);
        QFETCH(int, maximum);
        const ProgressSteps steps = ProgressBarSteps(done, total);
        QCOMPARE(steps.value, value);
        QCOMPARE(steps.maximum, maximum);
    }

    void progressBeyondAnInt() {
        // A total of 2 to the 40th plus 12345 does not fit in an int, so ProgressBarSteps has to
        // scale both numbers down.
        const qint64 total = (qint64(1) << 40) + 12345;
        const ProgressSteps half = ProgressBarSteps(total / 2, total);
        QVERIFY(half.maximum <= std::numeric_limits<int>::max());
        // The scaled maximum still keeps more than half of the int range, so little precision is
        // lost.
        QVERIFY(half.maximum > std::numeric_limits<int>::max() / 2);
        // Half done must come out as half the maximum, allowing for rounding of at most 2 steps.
        QVERIFY(std::abs(2 * qint64(half.value) - half.maximum) <= 2);
        const ProgressSteps end = ProgressBarSteps(total, total);
        // The end must show a full bar even after scaling.
        QCOMPARE(end.value, end.maximum);
    }

    void controlsFollowTheWindow() {
        window_->show();
        QVERIFY(QTest::qWaitForWindowExposed(window_.get()));
        // 926 by 431 is the form size; every place in CheckPlaces is measured from it.
        QCOMPARE(window_->size(), QSize(926, 431));
        CheckPlaces(0, 0, 0);

        window_->resize(1126, 531);
        QTRY_COMPARE(window_->size(), QSize(1126, 531));
        CheckPlaces(200, 100, 0);

        // Never smaller than the form.
        window_->resize(200, 100);
        // Asking for a size below the form's gives back the form size, with no negative growth.
        QTRY_COMPARE(window_->size(), QSize(926, 431));
        CheckPlaces(0, 0, 0);

        // The pane shown at its form height: the form's places; taller, list and pane share.
        Click("显示网页");
        // Showing the pane makes the window 249 taller with all places as on the form, since the
        // pane counts as part of the form there.
        QCOMPARE(window_->size(), QSize(926, 680));
        CheckPlaces(0, 0, 0);
        window_->resize(1026, 781);
        QTRY_COMPARE(window_->size(), QSize(1026, 781));
        // 100 wider and 101 taller than the 926 by 680 of the shown pane: the list takes 50 and
        // the pane 51.
        CheckPlaces(100, 50, 51);
        Click("显示网页"); // hidden again, 460 high: the list takes the height
        QCOMPARE(window_->size(), QSize(926, 460));
        // 460 is 29 above the 431 of the hidden pane, and all of those 29 go to the list.
        CheckPlaces(0, 29, 0);
        QVERIFY(Control("超级列表框1")->geometry().bottom() < Control("进度条1")->y());

        window_->showMaximized();
        QTRY_VERIFY(window_->isMaximized());
        QTRY_VERIFY(window_->size() != QSize(926, 460));
        const QSize size = window_->size();
        // The maximized size is unknown in advance, so the growth is worked out from it, clamped
        // at zero for screens smaller than the form.
        CheckPlaces(std::max(0, size.width() - 926), std::max(0, size.height() - 431), 0);
        // The buttons' row stays below the list, inside the window.
        QWidget* content = window_->centralWidget();
        QVERIFY(Control("采集")->geometry().bottom() < content->height());
        window_->showNormal();
        QTRY_VERIFY(!window_->isMaximized());
    }

    void growthShares_data() {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<bool>("pane");
        QTest::addColumn<int>("dx");
        QTest::addColumn<int>("listDy");
        QTest::addColumn<int>("paneDy");
        QTest::newRow("form, pane hidden") << QSize(926, 431) << false << 0 << 0 << 0;
        QTest::newRow("form, pane shown") << QSize(926, 680) << true << 0 << 0 << 0;
        QTest::newRow("smaller clips") << QSize(200, 100) << true << 0 << 0 << 0;
        QTest::newRow("larger, pane hidden") << QSize(1926, 1431) << false << 1000 << 1000 << 0;
        // 101 over the 680 with the pane shown splits as 50 to the list and 51 to the pane, the
        // odd pixel going to the pane.
        QTest::newRow("larger, pane shown") << QSize(926, 781) << true << 0 << 50 << 51;
    }
    void growthShares() {
        QFETCH(QSize, size);
        QFETCH(bool, pane);
        QFETCH(int, dx);
        QFETCH(int, listDy);
        QFETCH(int, paneDy);
        const Growth growth = GrowthFor(size, pane);
        QCOMPARE(growth.dx, dx);
        QCOMPARE(growth.listDy, listDy);
        QCOMPARE(growth.paneDy, paneDy);
    }

    void columnsCanBeWidened() {
        QHeaderView* header = List()->horizontalHeader();
        // Every column must be resizable by the user, which the section width set next relies on.
        for (int c = 0; c < header->count(); ++c)
            QCOMPARE(header->sectionResizeMode(c), QHeaderView::Interactive);
        header->resizeSection(1, 400);
        QCOMPARE(List()->columnWidth(1), 400);
    }

    void doubleClickOpensTheWholeCell() {
        // 3000 repeated characters push the body past what the list shows in a cell.
        const QString body =
            QStringLiteral("<p>第一段</p>\r\n<p>第二段，") + QString(3000, QChar(u'长')) + QStringLiteral("</p>");
        // Two values give columns 1 and 2; column 0 holds the row number, as the copy test's "1"
        // shows.
        results_->AppendResultRow({"标题"_t, FromUtf8(body.toStdString())});
        window_->show();
        QVERIFY(QTest::qWaitForWindowExposed(window_.get()));
        QTRY_COMPARE(List()->model()->rowCount(), 1);
        const QModelIndex cell = List()->model()->index(0, 2);
        // The list draws only the cell's beginning.
        QCOMPARE(cell.data().toString().size(), ResultListModel::ShownLength + 1);
        QVERIFY(body.startsWith(cell.data().toString().chopped(1)));

        // Item views take a double click only after the press of the same click.
        const QPoint centre = List()->visualRect(cell).center();
        QTest::mousePress(List()->viewport(), Qt::LeftButton, {}, centre);
        QTest::mouseRelease(List()->viewport(), Qt::LeftButton, {}, centre);
        QTest::mouseDClick(List()->viewport(), Qt::LeftButton, {}, centre);
        CellViewer* viewer = nullptr;
        QTRY_VERIFY((viewer = window_->findChild<CellViewer*>(QStringLiteral("单元格查看"))));
        QVERIFY(viewer->isVisible());
        QCOMPARE(viewer->windowTitle(), QStringLiteral("第1行 列2"));
        auto* text = viewer->findChild<QPlainTextEdit*>(QStringLiteral("单元格内容"));
        QVERIFY(text);
        // The viewer shows the text with line breaks as "\n" ...
        QCOMPARE(text->toPlainText(), QString(body).replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
        QVERIFY(text->isReadOnly());
        QVERIFY(text->textInteractionFlags() & Qt::TextSelectableByMouse);
        QVERIFY(text->textInteractionFlags() & Qt::TextSelectableByKeyboard);
        text->setFocus();
        QTest::keyClick(text, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(text, Qt::Key_C, Qt::ControlModifier);
        // ... yet the copy gives back the body exactly, "\r\n" breaks included.
        QCOMPARE(QGuiApplication::clipboard()->text(), body);
        viewer->close();
        // The viewer must be gone from the window's children once closed, not merely hidden.
        QTRY_VERIFY(!window_->findChild<CellViewer*>()); // deleted when closed
    }

    void aTenMebibyteCellOpens() {
        // 10 << 20 is 10485760 characters, with a break at every 4096th one, at index 4095, 8191
        // and so on.
        std::string lines(10 << 20, 'x');
        for (std::size_t i = 4095; i < lines.size(); i += 4096)
            lines[i] = '\n';
        results_->AppendResultRow({lines});
        std::string line(10 << 20, ' '); // one line without a break
        for (std::size_t i = 0; i < line.size(); ++i)
            line[i] = static_cast<char>('0' + i % 10);
        results_->AppendResultRow({line});
        window_->show();
        QTRY_COMPARE(List()->model()->rowCount(), 2);
        auto* actions = List()->findChild<ResultViewActions*>();
        QVERIFY(actions);
        for (int row = 0; row < 2; ++row) {
            QElapsedTimer clock;
            clock.start();
            // Opens the viewer directly through ResultViewActions rather than by double click, and
            // times how long it takes to show a cell this large.
            CellViewer* viewer = actions->OpenViewer(List()->model()->index(row, 1));
            QVERIFY(viewer);
            QVERIFY(QTest::qWaitForWindowExposed(viewer));
            qInfo("row %d: open and shown in %lld ms", row + 1, static_cast<long long>(clock.elapsed()));
            CellTextBox* box = viewer->TextBox();
            const QString original = QString::fromStdString(row == 0 ? lines : line);
            // CellText must give back the whole cell, whatever the box does to display it.
            QCOMPARE(box->CellText(), original);
            box->selectAll();
            box->copy();
            QVERIFY(QGuiApplication::clipboard()->text() == original); // not QCOMPARE: 10 MiB in a failure
            if (row == 1) {
                // Across a paragraph the box added: the copy has no break.
                QTextCursor cursor = box->textCursor();
                // The selection covers 11 cursor positions around the PieceLength boundary; one of
                // them is the paragraph the box inserted there, which is why the copy below has
                // only 10 characters.
                cursor.setPosition(int(CellTextBox::PieceLength) - 5);
                cursor.setPosition(int(CellTextBox::PieceLength) + 6, QTextCursor::KeepAnchor);
                box->setTextCursor(cursor);
                box->copy();
                QCOMPARE(QGuiApplication::clipboard()->text(), original.mid(CellTextBox::PieceLength - 5, 10));
            }
            viewer->close();
        }
    }

    void copyTakesTheSelectedCells() {
        results_->AppendResultRow({"a"_t, "b"_t});
        results_->AppendResultRow({"不要"_t});
        results_->AppendResultRow({"tab\there"_t, "two\nlines"_t, "say \"hi\""_t});
        window_->show();
        QTRY_COMPARE(List()->model()->rowCount(), 3);
        QTableView* list = List();
        list->setFocus();
        list->selectRow(0);
        // Whole rows 0 and 2 are selected and row 1 is left out, so it must not appear in the
        // copy.
        list->selectionModel()->select(list->model()->index(2, 0),
                                       QItemSelectionModel::Select | QItemSelectionModel::Rows);
        QGuiApplication::clipboard()->clear();
        QTest::keyClick(list, Qt::Key_C, Qt::ControlModifier);
        // Every copied row has 16 fields: the row number, three cell fields, and twelve empty
        // ones.
        const QStringList blanks(12, QString());
        const QString expected =
            Tabbed(QStringList{"1", "a", "b", ""} + blanks) + "\n" +
            Tabbed(QStringList{"3", "\"tab\there\"", "\"two\nlines\"", "\"say \"\"hi\"\"\""} + blanks);
        QCOMPARE(QGuiApplication::clipboard()->text(), expected);

        // Single cells, as a selection that is not whole rows gives them.
        list->selectionModel()->clearSelection();
        // Cells are picked out of order on purpose: the result must come out row by row and column
        // by column, with no row-number field, whatever order they were picked in.
        list->selectionModel()->select(list->model()->index(1, 1), QItemSelectionModel::Select);
        list->selectionModel()->select(list->model()->index(0, 2), QItemSelectionModel::Select);
        list->selectionModel()->select(list->model()->index(0, 1), QItemSelectionModel::Select);
        QCOMPARE(SelectedCellsText(*list), QStringLiteral("a\tb\n不要"));
        list->selectionModel()->clearSelection();
        // An empty selection copies as an empty string.
        QCOMPARE(SelectedCellsText(*list), QString());
    }

    void monitoringRefusedWithoutHours_data() {
        QTest::addColumn<std::string>("rules");
        QTest::addColumn<bool>("allowed");
        QTest::newRow("0") << "[定时时间]0[/定时时间]"_t << false;
        QTest::newRow("not a number") << "[定时时间]abc[/定时时间]"_t << false;
        QTest::newRow("negative") << "[定时时间]-2[/定时时间]"_t << false;
        QTest::newRow("missing key") << "[采集二级页面]1[/采集二级页面]"_t << false;
        // An empty rules string means WriteRules is skipped, so no rules file exists at all.
        QTest::newRow("no file") << std::string() << false;
        QTest::newRow("2 hours") << "[定时时间]2[/定时时间]"_t << true;
    }
    void monitoringRefusedWithoutHours() {
        QFETCH(std::string, rules);
        QFETCH(bool, allowed);
        if (!rules.empty())
            WriteRules(rules);
        window_->show();
        Click("选择框1");
        QCOMPARE(Monitor()->isChecked(), allowed);
        // A refused tick leaves the box unticked and shows the refusal message; an allowed one
        // keeps the default status.
        QCOMPARE(Status()->text(), allowed ? QStringLiteral("状态显示") : QStringLiteral("定时时间未设置，监控未开启"));
        QVERIFY(!Find<QTimer>("时钟1")->isActive()); // only a click of "采集" sets the timer
        if (allowed) {
            Click("选择框1"); // unticking asks nothing
            QVERIFY(!Monitor()->isChecked());
            QCOMPARE(Status()->text(), QStringLiteral("状态显示"));
        }
    }

    void monitoringShowsTheNextRun() {
        t::TestSite site;
        // End page 2 gives one step of three items, and a period of 2 hours allows monitoring.
        WriteRules(Rules(site.Url("/list_"), 2, false) + "[定时时间]2[/定时时间]"_t);
        window_->show();
        Click("选择框1");
        QVERIFY(Monitor()->isChecked());
        // The next run time is worked out at some point during the click, so times taken just
        // before and just after it bracket it; either minute may be the one shown.
        const QDateTime before = QDateTime::currentDateTime().addSecs(2 * 3600);
        Click("采集");
        QTRY_VERIFY_WITH_TIMEOUT(Status()->text().startsWith(QStringLiteral("下次采集时间：")), 10000);
        const QDateTime after = QDateTime::currentDateTime().addSecs(2 * 3600);
        QVERIFY2(Status()->text() == NextRunStatus(before) || Status()->text() == NextRunStatus(after),
                 qPrintable(Status()->text()));
        QCOMPARE(NextRunStatus(QDateTime(QDate(2024, 3, 1), QTime(9, 5, 59))),
                 QStringLiteral("下次采集时间：2024-03-01 09:05"));
        QCOMPARE(results_->RowCount(), 3);

        // A stopped run keeps its own status, and so does a completed one without the timer.
        RunView* view = window_->View();
        // A status set directly through the view must stay as it is, not be replaced by the
        // next-run time.
        view->SetStatus("采集已停止"_t);
        view->SetButtonCaption("开启采集"_t);
        QTRY_COMPARE(Status()->text(), QStringLiteral("采集已停止"));
        // With a period of 0, a completed run keeps its own status.
        window_->Control().Monitor().SetPeriod(0);
        view->SetStatus("采集保存完毕"_t);
        view->SetButtonCaption("开启采集"_t);
        QTRY_COMPARE(Find<QPushButton>("采集")->text(), QStringLiteral("开启采集"));
        // Gives any late update that could overwrite the status a short time to arrive before the
        // check.
        QTest::qWait(20);
        QCOMPARE(Status()->text(), QStringLiteral("采集保存完毕"));
    }
};

QTEST_MAIN(MainWindowViewQTest)
#include "MainWindowViewQTest.moc"
