/*
 * Builds the program's main window: menus, controls at fixed places, the result table, a hidden
 * web pane and the tray icon. The constructor builds the widgets first, then the task list and run
 * queue (kept for the life of the process), then the default task's slot, which gets the window's
 * own control_, monitor timer, QtRunView, TaskView and model. The control's RunContext is filled
 * with the settings, results, view, page automation and picture reader, and its starter sends runs
 * through the queue. Most handlers act on selected_, the task chosen in the task panel. Closing
 * writes pending login cookies, saves the layout and closes the child windows.
 */
#include "app/MainWindow.h"

#include "app/AppTexts.h"
#include "app/Dialogs.h"
#include "app/MainWindowLayout.h"
#include "app/ProcessLife.h"
#include "app/QtRunView.h"
#include "app/ResultListModel.h"
#include "app/ResultViewActions.h"
#include "app/TaskListModel.h"
#include "collect/LoginCookies.h"
#include "collect/VcodePictureReader.h"
#include "config/FileIo.h"
#include "config/RulesFile.h"
#include "config/CollectionSettings.h"
#include "config/ui/RuleEditorWindow.h"
#include "page/PageAutomation.h"
#include "tasks/TaskRecord.h"
#include "tasks/TaskRun.h"

#ifdef GLEANER_HAVE_PUBLISHER
#include "output/ArticlePublisher.h"
#include "output/PublishSettings.h"
#endif
#ifdef GLEANER_HAVE_SPREADSHEET_EXPORT
#include "output/SpreadsheetExport.h"
#endif
#ifdef GLEANER_HAVE_PUBLISH_SETTINGS_WINDOW
#include "output/ui/PublishSettingsWindow.h"
#endif

#include <QCheckBox>
#include <QCloseEvent>
#include <QDockWidget>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLabel>
#include <QMenuBar>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QTableView>
#include <QTimer>
#include <QUrl>
#include <QWebEngineCookieStore>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineView>

#include <cerrno>
#include <memory>
#include <mutex>

namespace gleaner {
namespace {

// Parented to the window so it goes with it; the object name lets findChild find it.
QTimer* CreateMonitorTimer(QObject* owner) {
    auto* timer = new QTimer(owner);
    timer->setObjectName(QStringLiteral("时钟1"));
    return timer;
}

// A plain drawn icon: a green disc with a white leaf stroke.
QIcon ProgramIcon() {
    // Three sizes go into one icon so the platform can choose one for the title bar, taskbar and
    // tray.
    QIcon icon;
    for (int size : {16, 32, 64}) {
        QPixmap pixmap(size, size);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(0x2e, 0x8b, 0x57));
        // The half-pixel inset keeps the antialiased edge of the disc inside the pixmap.
        painter.drawEllipse(QRectF(0.5, 0.5, size - 1.0, size - 1.0));
        // The stroke grows with the icon: 1.6 px at 16, 6.4 px at 64.
        QPen pen(Qt::white, size / 10.0, Qt::SolidLine, Qt::RoundCap);
        painter.setPen(pen);
        painter.setBrush(Qt::NoBrush);
        const double s = size;
        QPainterPath leaf;
        leaf.moveTo(s * 0.28, s * 0.72);
        leaf.cubicTo(s * 0.25, s * 0.35, s * 0.55, s * 0.25, s * 0.75, s * 0.25);
        leaf.cubicTo(s * 0.75, s * 0.5, s * 0.6, s * 0.75, s * 0.28, s * 0.72);
        painter.drawPath(leaf);
        painter.drawLine(QPointF(s * 0.28, s * 0.72), QPointF(s * 0.55, s * 0.45));
        painter.end();
        icon.addPixmap(pixmap);
    }
    return icon;
}

// The geometry is absolute within the parent; the object name lets findChild look the button up by
// that name.
QPushButton* Button(QWidget* parent, const char16_t* name, const QString& text, QRect place) {
    auto* button = new QPushButton(text, parent);
    button->setObjectName(QString::fromUtf16(name));
    button->setGeometry(place);
    return button;
}

constexpr int FormWidth = 926;
constexpr int FormHeight = 431;
// Window heights with the web pane shown and hidden, used by OnPaneToggleClicked.
constexpr int PaneShownHeight = 680;
constexpr int PaneHiddenHeight = 460;

} // namespace

// control_ gets the timer by reference and an empty RunContext, which is filled in below once the
// view exists.
MainWindow::MainWindow(std::string programDir, ResultList& results, QWidget* parent)
    : QMainWindow(parent), programDir_(std::move(programDir)), results_(results),
      monitorTimer_(CreateMonitorTimer(this)), control_(RunContext{}, *monitorTimer_) {
    BuildMenus();
    BuildControls();

    // Ownership goes to KeepForProcessLife, which gives back the pointer kept here, so these
    // outlive the window.
    tasks_ = KeepForProcessLife(std::make_unique<TaskList>(programDir_, &ProcessSettings(), &results_));
    // The queue's limit of tasks running at once comes from the program settings file.
    queue_ = KeepForProcessLife(std::make_unique<RunQueue>(LoadProgramSettings(programDir_).concurrentTasks));
    selected_ = tasks_->Default();
    // Moves a task folder to the system trash; the result says whether the move worked.
    trash_ = [](const std::string& folder) { return QFile::moveToTrash(QString::fromStdString(folder)); };

    // Runs still going may call the view and the picture reader after this window has gone.
    Task* defaultTask = tasks_->Default();
    // The two callbacks show the next run's time after a run, and say whether the default task is
    // the selected one.
    runView_ = KeepForProcessLife(std::make_unique<QtRunView>(
        this, QtRunView::Targets{statusLabel_, startStopButton_, picturePreview_, this, progressBar_, &results_,
                                 [this] { control_.ShowNextRun(*statusLabel_); },
                                 [this, defaultTask] { return selected_ == defaultTask; }}));
    // operator[] creates the default task's slot; the other tasks' slots are filled elsewhere.
    TaskSlot& defaultSlot = slots_[defaultTask];
    defaultSlot.control = &control_;
    defaultSlot.timer = monitorTimer_;
    defaultSlot.qtView = runView_;
    defaultSlot.view = KeepForProcessLife(std::make_unique<TaskView>(*defaultTask, runView_, true));
    defaultSlot.model = model_;
    // The context is filled after the slot's view exists, because context.view points at it.
    RunContext& context = control_.Context();
    context.programDir = programDir_;
    context.settings = &ProcessSettings();
    context.results = &results_;
    context.view = defaultSlot.view;
    context.automation = &ProcessPageAutomation();
    context.pictures = KeepForProcessLife(std::make_unique<VcodePictureReader>(programDir_, runView_));
    // Runs of the default task go through the run queue, so they count against its limit like the
    // other tasks'.
    control_.SetRunStarter(QueueStarter(*defaultTask));

    connect(startStopButton_, &QPushButton::clicked, this, &MainWindow::OnStartStopClicked);
    connect(monitorTimer_, &QTimer::timeout, this, &MainWindow::OnMonitorTick);
    // AllowMonitoring may refuse and untick the box; the task's record is written only when its
    // monitoring value really changes.
    connect(monitorCheckBox_, &QCheckBox::clicked, this, [this](bool ticked) {
        Task& task = *selected_;
        if (ticked && !ControlOf(task).AllowMonitoring(*statusLabel_))
            monitorCheckBox_->setChecked(false);
        const bool monitoring = monitorCheckBox_->isChecked();
        if (task.Record().monitoring != monitoring)
            task.UpdateRecord([monitoring](TaskRecord& r) { r.monitoring = monitoring; });
    });
    connect(paneToggleButton_, &QPushButton::clicked, this, &MainWindow::OnPaneToggleClicked);
    connect(exportButton_, &QPushButton::clicked, this, &MainWindow::OnExportClicked);
    connect(editRulesButton_, &QPushButton::clicked, this, [this] { OpenRuleEditor(); });
    connect(publishButton_, &QPushButton::clicked, this, &MainWindow::OnPublishClicked);
    connect(publishSettingsButton_, &QPushButton::clicked, this, [this] { OpenPublishSettings(); });
    // Cookie saving needs browser_, so it comes after BuildControls; the task panel and task
    // listeners come after the default slot exists.
    KeepLoginCookies();
    BuildTaskPanel();
    ListenToTasks();
    StartTimersOfMonitoredTasks();

    // The window's "created" steps.
    browser_->setUrl(QUrl(PaneStartAddress()));
    setWindowTitle(ProgramTitle() + QStringLiteral("版本:V") + VersionText());
    setWindowIcon(ProgramIcon());
    tray_ = new QSystemTrayIcon(windowIcon(), this);
    tray_->setToolTip(ProgramTitle());
    runView_->SetTrayIcon(tray_);
    connect(tray_, &QSystemTrayIcon::activated, this, &MainWindow::OnTrayActivated);
    // Remembered so changeEvent hides a minimized window only when the tray icon can bring it
    // back.
    trayAvailable_ = QSystemTrayIcon::isSystemTrayAvailable();
    if (trayAvailable_)
        tray_->show();
    QDir programFolder(QString::fromStdString(programDir_));
    // mkpath creates missing parents and succeeds on folders that already exist.
    for (const QString& folder : {QStringLiteral("下载网页"), QStringLiteral("采集完保存备份"), QStringLiteral("采集前保存备份")})
        programFolder.mkpath(folder);
}

MainWindow::~MainWindow() {
    // Runs kept alive past the window still hold these views; detaching them stops calls into
    // widgets being destroyed.
    runView_->Detach();
    for (auto& [task, slot] : slots_)
        slot.qtView->Detach();
    QObject::disconnect(taskDock_, nullptr, this, nullptr); // its hiding as the window goes changes nothing
}

void MainWindow::BuildMenus() {
    QMenu* file = menuBar()->addMenu(QStringLiteral("文件"));
    connect(file->addAction(QStringLiteral("导出数据")), &QAction::triggered, this, &MainWindow::OnExportClicked);
    connect(file->addAction(QStringLiteral("清空采集数据")), &QAction::triggered, this,
            &MainWindow::OnClearResultsClicked);
    QAction* login = file->addAction(QStringLiteral("登录网站"));
    login->setObjectName(QStringLiteral("登录网站"));
    connect(login, &QAction::triggered, this, &MainWindow::OnLoginClicked);
    connect(file->addAction(QStringLiteral("退出")), &QAction::triggered, this, &MainWindow::close);
    QMenu* share = menuBar()->addMenu(QStringLiteral("分享资源"));
    // Opens the addresses in the system's default browser, not in the window's web pane.
    connect(share->addAction(QStringLiteral("规则分享")), &QAction::triggered, this,
            [this] { OpenInBrowser(RuleSharingAddress()); });
    QMenu* help = menuBar()->addMenu(QStringLiteral("帮助"));
    connect(help->addAction(QStringLiteral("升级信息")), &QAction::triggered, this,
            [this] { OpenInBrowser(UpdateLogAddress()); });
}

void MainWindow::BuildControls() {
    auto* content = new QWidget(this);
    content->setObjectName(QStringLiteral("窗口内容"));
    setCentralWidget(content);

    // Frames first, so the controls drawn inside them stack above them.
    auto* frame1 = new QGroupBox(QStringLiteral("采集数据显示"), content);
    frame1->setObjectName(QStringLiteral("分组框1"));
    frame1->setGeometry(9, 2, 897, 312);
    auto* frame2 = new QGroupBox(QStringLiteral("正在采集的网页显示"), content);
    frame2->setObjectName(QStringLiteral("分组框2"));
    frame2->setGeometry(10, 390, 896, 202);

    publishButton_ = Button(content, u"发布", QStringLiteral("点击发布"), {504, 352, 64, 24});
    publishSettingsButton_ = Button(content, u"发布配置", QStringLiteral("发布配置"), {575, 352, 64, 24});
    editRulesButton_ = Button(content, u"编辑规则", QStringLiteral("编辑规则"), {653, 352, 64, 24});

    statusLabel_ = new QLabel(QStringLiteral("状态显示"), content);
    statusLabel_->setObjectName(QStringLiteral("标签2"));
    statusLabel_->setGeometry(23, 350, 249, 26);

    monitorCheckBox_ = new QCheckBox(QStringLiteral("开启监控"), content);
    monitorCheckBox_->setObjectName(QStringLiteral("选择框1"));
    monitorCheckBox_->setGeometry(831, 352, 70, 24);

    startStopButton_ = Button(content, u"采集", QStringLiteral("开启采集"), {732, 352, 83, 24});
    paneToggleButton_ = Button(content, u"显示网页", QStringLiteral("显示采集网址"), {321, 352, 91, 24});

    saveDialog_ = new SaveFileDialog(this, QString::fromStdString(programDir_));

    progressBar_ = new QProgressBar(content);
    progressBar_->setObjectName(QStringLiteral("进度条1"));
    progressBar_->setGeometry(40, 318, 840, 24);
    progressBar_->setRange(0, 100);
    progressBar_->setValue(0);
    progressBar_->setTextVisible(false);

    exportButton_ = Button(content, u"导出execl", QStringLiteral("导出execl"), {429, 352, 64, 24});

    browser_ = new QWebEngineView(content);
    browser_->setObjectName(QStringLiteral("超文本浏览框1"));
    browser_->setGeometry(28, 409, 864, 176);
    browser_->hide();

    resultView_ = new QTableView(content);
    resultView_->setObjectName(QStringLiteral("超级列表框1"));
    resultView_->setGeometry(19, 18, 877, 288);
    // The model shows results_, the same list every run of the default task writes to.
    model_ = new ResultListModel(results_, resultView_);
    resultView_->setModel(model_);
    resultView_->verticalHeader()->hide();
    // Fixed, uniform row heights: the view never measures rows, so a million of them scroll smoothly.
    resultView_->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    resultView_->verticalHeader()->setDefaultSectionSize(resultView_->fontMetrics().height() + 6);
    resultView_->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    resultView_->horizontalHeader()->setHighlightSections(false);
    resultView_->setSelectionBehavior(QAbstractItemView::SelectRows);
    resultView_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    resultView_->setWordWrap(false);
    resultView_->setShowGrid(true);
    // The array has ColumnCount entries: more initialisers than columns fail to compile, fewer
    // leave later widths at 0.
    const int widths[ResultList::ColumnCount] = {40, 100, 70, 70, 50, 50, 50, 50, 50, 50, 50, 50, 50, 50, 50, 50};
    for (int column = 0; column < ResultList::ColumnCount; ++column)
        resultView_->setColumnWidth(column, widths[column]);
    new ResultViewActions(resultView_);

    picturePreview_ = new QLabel(content);
    picturePreview_->setObjectName(QStringLiteral("图片框1"));
    picturePreview_->setGeometry(576, 48, 176, 40);
    picturePreview_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    picturePreview_->hide();

    new MainWindowLayout(content, browser_);
    // Never smaller than the form: every control stays in reach.
    setMinimumSize(FormWidth, FormHeight);
    move(50, 50);
    resize(FormWidth, FormHeight);
}

RunView* MainWindow::View() const { return control_.ContextView(); }

// Every slot's control gets the same pane, so all tasks share it.
void MainWindow::SetBrowserPane(BrowserPane* pane) {
    for (auto& [task, slot] : slots_)
        slot.control->Context().pane = pane;
}
void MainWindow::SetPictureReader(PictureReader* reader) {
    for (auto& [task, slot] : slots_)
        slot.control->Context().pictures = reader;
}
// An empty starter restores the queue starter of the default task, not the control's own
// StartRunThen.
void MainWindow::SetRunStarter(RunStarter starter) {
    control_.SetRunStarter(starter ? std::move(starter) : QueueStarter(*tasks_->Default()));
}

// The timer 时钟1 belongs to the default task.
void MainWindow::OnMonitorTick() { OnTaskTick(*tasks_->Default()); }

void MainWindow::OnTrayActivated(QSystemTrayIcon::ActivationReason reason) {
    // Only the left click; the double-click notice, the right button and the context menu do nothing.
    if (reason != QSystemTrayIcon::Trigger)
        return;
    ShowCentred();
    raise();
    activateWindow();
}

void MainWindow::ShowCentred() {
    // Leaving the minimized and maximized states first lets the window show at its normal size
    // before it is centred.
    setWindowState(windowState() & ~(Qt::WindowMinimized | Qt::WindowMaximized));
    show();
    const QScreen* where = screen() ? screen() : QGuiApplication::primaryScreen();
    if (!where)
        return;
    // The frame geometry includes the decorations, so the whole window is centred on the available
    // area.
    QRect frame = frameGeometry();
    frame.moveCenter(where->availableGeometry().center());
    move(frame.topLeft());
}

void MainWindow::OnPaneToggleClicked() {
    // The caption is the state of the pane: it says what a click will do.
    if (paneToggleButton_->text() == QStringLiteral("显示采集网址")) {
        browser_->show();
        setWindowState(windowState() & ~(Qt::WindowMinimized | Qt::WindowMaximized));
        // Example: the window becomes 926 by 680 with the pane shown, and 926 by 460 without it,
        // then is centred.
        resize(FormWidth, PaneShownHeight);
        ShowCentred();
        paneToggleButton_->setText(QStringLiteral("关闭采集网址"));
    } else {
        browser_->hide();
        paneToggleButton_->setText(QStringLiteral("显示采集网址"));
        setWindowState(windowState() & ~(Qt::WindowMinimized | Qt::WindowMaximized));
        resize(FormWidth, PaneHiddenHeight);
        ShowCentred();
    }
}

void MainWindow::OnExportClicked() {
#ifdef GLEANER_HAVE_SPREADSHEET_EXPORT
    const auto target = saveDialog_->AskExportFile();
    if (!target)
        return;

    // Shared with the callback by reference, so it lives for the whole ExportList call.
    int shownStep = -1;
    const ExportProgress progress = [this, &shownStep](int maximum, int position) {
        // An empty range would turn the bar into a busy indicator; keep it an empty bar instead.
        progressBar_->setRange(0, maximum > 0 ? maximum : 1);
        progressBar_->setValue(position);
        // Repainted as it goes, but only when the bar has grown by a step worth drawing.
        const int step = maximum > 0 ? static_cast<int>(static_cast<long long>(position) * 200 / maximum) : 0;
        if (step != shownStep) {
            shownStep = step;
            progressBar_->repaint();
        }
    };
    // Exports the selected task's results, which may be another list than the table's results_.
    const ExportResult result =
        ExportList(selected_->Results(), MainWindowExportColumns(), target->file.toStdString(), target->format, progress);
    const auto q = [](const Text& text) { return QString::fromStdU16String(ToUtf16(text)); };
    if (!result) {
        ShowMessageBox(this, QStringLiteral("导出失败：") + q(result.error));
        return;
    }
    const Text notice = ExportNotice(result);
    // An empty notice gives the plain success text; otherwise the notice follows after a blank
    // line.
    ShowMessageBox(this, notice.empty() ? QStringLiteral("导出成功！") : QStringLiteral("导出成功！\n\n") + q(notice));
#endif
}

void MainWindow::OnPublishClicked() {
#ifdef GLEANER_HAVE_PUBLISHER
    // Nothing is published for a task that StillThere does not confirm.
    if (!StillThere(*selected_))
        return;
    TaskSlot& slot = SlotOf(*selected_);
    PublishContext context;
    context.programDir = PublishFolderOf(programDir_, selected_->Folder());
    context.results = &selected_->Results();
    context.view = slot.view;
    context.pane = slot.control->Context().pane;
    context.automation = &ProcessPageAutomation();
    StartArticlePublisher(std::move(context));
#endif
}

void MainWindow::OnClearResultsClicked() {
    ResultList& results = selected_->Results();
    const int rows = results.RowCount();
    // Only the list is cleared, and only after a 是; the count in the question is the row count
    // before clearing.
    if (!AskYesNo(this, QStringLiteral("确定清空采集数据吗？列表中的 %1 条数据将被清除，采集记录不受影响。").arg(rows)))
        return;
    results.Clear();
    // The slot's model is refreshed because the list was changed under it.
    SlotOf(*selected_).model->Refresh();
}

RuleEditorWindow* MainWindow::OpenRuleEditor() {
    const std::string folder = selected_->Folder();
    // Each editor is tagged with its task's folder, so choosing another task replaces it instead
    // of showing stale rules.
    if (ruleEditor_ && ruleEditor_->property("taskFolder").toString().toStdString() != folder) {
        ruleEditor_->close(); // another task's rules: that editor goes (deleted later), this task's opens
        ruleEditor_ = nullptr;
    }
    if (ruleEditor_) {
        ruleEditor_->show();
        ruleEditor_->raise();
        ruleEditor_->activateWindow();
        return ruleEditor_;
    }
    ruleEditor_ = new RuleEditorWindow(folder, this);
    ruleEditor_->setProperty("taskFolder", QString::fromStdString(folder));
    // The default task's editor keeps the plain title; other tasks' editors add the task's name.
    if (!selected_->IsDefault())
        ruleEditor_->setWindowTitle(ruleEditor_->windowTitle() + QStringLiteral(" - ") +
                                    QString::fromStdString(selected_->Name()));
    ruleEditor_->show();
    return ruleEditor_;
}

QWidget* MainWindow::OpenPublishSettings() {
    // An open settings window is brought forward instead of a second one being made.
    if (publishSettings_) {
        publishSettings_->show();
        publishSettings_->raise();
        publishSettings_->activateWindow();
        return publishSettings_;
    }
#ifdef GLEANER_HAVE_PUBLISH_SETTINGS_WINDOW
    // Without GLEANER_HAVE_PUBLISH_SETTINGS_WINDOW nothing is created and the null pointer is
    // returned.
    publishSettings_ = new PublishSettingsWindow(programDir_, this);
    publishSettings_->show();
#endif
    return publishSettings_;
}

void MainWindow::OpenInBrowser(const QString& address) { QDesktopServices::openUrl(QUrl(address)); }

void MainWindow::changeEvent(QEvent* event) {
    QMainWindow::changeEvent(event);
    // Without a tray the window stays minimized rather than hidden, since nothing could bring it
    // back.
    if (event->type() == QEvent::WindowStateChange && isMinimized() && trayAvailable_) {
        // Hidden after the state change has settled: only the tray icon remains.
        QMetaObject::invokeMethod(
            this, [this] { if (isMinimized() && trayAvailable_) hide(); }, Qt::QueuedConnection);
    }
}

void MainWindow::KeepLoginCookies() {
    cookieSaveTimer_ = new QTimer(this);
    // A single-shot 500 ms timer restarted by every cookie change: a burst of cookies is saved
    // once, 500 ms after the last.
    cookieSaveTimer_->setSingleShot(true);
    cookieSaveTimer_->setInterval(500);
    connect(cookieSaveTimer_, &QTimer::timeout, this, &MainWindow::SaveLoginCookiesNow);
    // The pane's profile sees every cookie: a login's, and (through the cookie bridge) those the
    // runs' downloads were given.
    QWebEngineCookieStore* cookies = browser_->page()->profile()->cookieStore();
    connect(cookies, &QWebEngineCookieStore::cookieAdded, cookieSaveTimer_, qOverload<>(&QTimer::start));
    connect(cookies, &QWebEngineCookieStore::cookieRemoved, cookieSaveTimer_, qOverload<>(&QTimer::start));
}

void MainWindow::SaveLoginCookiesNow() {
    if (!SaveLoginCookies(programDir_, ProcessCookieStore()))
        statusLabel_->setText(QStringLiteral("保存失败：登录Cookie.txt ") + QString::fromStdString(ToUtf8(FileErrorReason(errno))));
}

void MainWindow::OnLoginClicked() {
    // The first list page to begin with: its site is the one to log in to.
    const RulesFile rules(programDir_);
    // Without 第一页网址 the page is built from the list address rules, e.g. prefix list_, start page 1
    // and ending .html give list_1.html.
    Text preset = Trim(rules.ReadRuleText("第一页网址"_t));
    if (preset.empty() && !rules.ReadRuleText("采集网址前面"_t).empty())
        preset = rules.ReadRuleText("采集网址前面"_t) + NumberText(rules.ReadRuleInt("起始页"_t)) +
                 rules.ReadRuleText("采集网址结尾"_t);
    const std::optional<QString> answer = AskText(
        this, QStringLiteral("登录网站：要打开的网页（在下方网页中登录，完成后开启采集）"), QString::fromStdString(ToUtf8(preset)));
    if (!answer || answer->trimmed().isEmpty())
        return;
    // fromUserInput adds a scheme to a bare host name; only http and https addresses are opened in
    // the pane.
    QUrl address = QUrl::fromUserInput(answer->trimmed());
    if (!address.isValid() || (address.scheme() != QStringLiteral("http") && address.scheme() != QStringLiteral("https"))) {
        statusLabel_->setText(QStringLiteral("网址无效：") + answer->trimmed());
        return;
    }
    // The pane is opened through the toggle so its caption and the window size stay in step.
    if (browser_->isHidden())
        OnPaneToggleClicked();
    browser_->setUrl(address);
    statusLabel_->setText(QStringLiteral("请在下方网页中登录"));
}

void MainWindow::closeEvent(QCloseEvent* event) {
    // A save still waiting on the timer is done now, since the timer would not fire after the
    // window closes.
    if (cookieSaveTimer_->isActive()) {
        cookieSaveTimer_->stop();
        SaveLoginCookiesNow();
    }
    SaveLayout();
    if (ruleTester_)
        ruleTester_->close();
    if (ruleEditor_)
        ruleEditor_->close();
    if (publishSettings_)
        publishSettings_->close();
    tray_->hide();
    // The close is accepted before Closed is emitted, so listeners see a window that is going.
    event->accept();
    emit Closed();
}

} // namespace gleaner
