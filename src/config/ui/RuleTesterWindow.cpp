/*
 * Runs TestRules on the rules text in a detached thread and shows its report in a window of its
 * own. Test clears the view and creates a shared Job linking the worker back to this window. The
 * worker polls Job::cancelled while it runs, then, holding the job's mutex, queues Show on the
 * window only if the job still points at it. Detach clears that link and sets cancelled; it runs
 * before each new test and in the destructor. OpenRuleTester keeps at most one such window as a
 * direct child of each owner and starts a test in it.
 */
#include "config/ui/RuleTesterWindow.h"

#include "collect/RuleTester.h"
#include "text/Text.h"

#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QTableWidget>
#include <QVBoxLayout>

#include <atomic>
#include <mutex>
#include <thread>

namespace gleaner {
namespace {

QString Q(const Text& text) {
    // Text from the report reaches the widgets through UTF-16.
    return QString::fromStdU16String(ToUtf16(text));
}

QLineEdit* AddressLine(const QString& name, QWidget* parent) {
    auto* line = new QLineEdit(parent);
    line->setObjectName(name);
    // The addresses are read-only but can be selected and copied.
    line->setReadOnly(true);
    return line;
}

QTableWidget* MatchTable(const QString& name, QWidget* parent) {
    auto* table = new QTableWidget(parent);
    table->setObjectName(name);
    // Results are for reading only, and one row stays one line because wrapping is off.
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setWordWrap(false);
    table->horizontalHeader()->setStretchLastSection(true);
    return table;
}

void Fill(QTableWidget& table, const RuleTestTable& matches) {
    // clear removes both items and header labels, so nothing from the previous report remains.
    table.clear();
    table.setColumnCount(matches.columns);
    table.setRowCount(static_cast<int>(matches.rows.size()));
    QStringList headers;
    // wholeMatch labels every column 整个匹配. Otherwise rowColumns numbers them as columns (第1列) and
    // the rest as groups (第1组).
    for (int c = 1; c <= matches.columns; ++c)
        headers << (matches.wholeMatch   ? QStringLiteral("整个匹配")
                    : matches.rowColumns ? QStringLiteral("第%1列").arg(c)
                                         : QStringLiteral("第%1组").arg(c));
    table.setHorizontalHeaderLabels(headers);
    for (int r = 0; r < table.rowCount(); ++r) {
        const auto& cells = matches.rows[static_cast<std::size_t>(r)];
        // Cells past the column count are ignored, and a short row leaves its last cells empty.
        for (int c = 0; c < matches.columns && c < static_cast<int>(cells.size()); ++c)
            table.setItem(r, c, new QTableWidgetItem(Q(cells[static_cast<std::size_t>(c)])));
    }
}

} // namespace

// One test on its worker: the window it reports to, cleared (under the lock) when the window goes
// or starts another test, so a late report never reaches a destroyed or newer window state.
struct RuleTesterWindow::Job {
    // The mutex guards window. The worker checks the link and posts under it, and Detach clears it
    // under it.
    std::mutex mutex;
    RuleTesterWindow* window = nullptr;
    // The worker reads this through TestRules' cancel callback without taking the lock.
    std::atomic<bool> cancelled{false};
};

RuleTesterWindow::RuleTesterWindow(std::string programDir, QWidget* parent)
    : QWidget(parent, Qt::Window), programDir_(std::move(programDir)) {
    // Closing it ends a test still going.
    setAttribute(Qt::WA_DeleteOnClose);
    setObjectName(QStringLiteral("规则测试"));
    setWindowTitle(QStringLiteral("测试规则"));

    status_ = new QLabel(this);
    status_->setObjectName(QStringLiteral("测试状态"));
    status_->setWordWrap(true);
    status_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    notes_ = new QLabel(this);
    notes_->setObjectName(QStringLiteral("测试说明"));
    notes_->setWordWrap(true);
    notes_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    listAddress_ = AddressLine(QStringLiteral("测试网址"), this);
    listTable_ = MatchTable(QStringLiteral("测试结果"), this);

    contentPart_ = new QWidget(this);
    contentAddress_ = AddressLine(QStringLiteral("内容页网址"), contentPart_);
    contentTable_ = MatchTable(QStringLiteral("内容页结果"), contentPart_);
    auto* contentLayout = new QVBoxLayout(contentPart_);
    contentLayout->setContentsMargins(0, 0, 0, 0);
    contentLayout->addWidget(new QLabel(QStringLiteral("第一条的内容页："), contentPart_));
    contentLayout->addWidget(contentAddress_);
    contentLayout->addWidget(contentTable_, 1);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(status_);
    layout->addWidget(notes_);
    layout->addWidget(new QLabel(QStringLiteral("第一页："), this));
    layout->addWidget(listAddress_);
    layout->addWidget(listTable_, 1);
    layout->addWidget(contentPart_, 1);
    notes_->hide();
    // Notes and the content page stay hidden until a report has something to show in them.
    contentPart_->hide();

    resize(760, 560);
}

RuleTesterWindow::~RuleTesterWindow() {
    // The link is cut before destruction, so the worker can no longer post to this window.
    Detach();
}

void RuleTesterWindow::Detach() {
    if (!job_)
        return;
    std::lock_guard<std::mutex> lock(job_->mutex);
    // Once window is null, the worker's finished report is dropped without being posted.
    job_->window = nullptr;
    job_->cancelled = true;
    // The worker keeps its own share of the Job, so the Job outlives this reset.
    job_.reset();
}

void RuleTesterWindow::Test(const QString& rulesText) {
    // A test still running is cut off first, so only the newest test can report.
    Detach();
    job_ = std::make_shared<Job>();
    job_->window = this;
    status_->setText(QStringLiteral("正在测试……"));
    notes_->clear();
    notes_->hide();
    listAddress_->clear();
    listTable_->clear();
    listTable_->setRowCount(0);
    listTable_->setColumnCount(0);
    contentPart_->hide();

    // Detached: closing the window (or the program) never waits for a slow site; the cancel ends
    // its download within a second.
    std::thread([job = job_, text = FromUtf16(rulesText.toStdU16String()), dir = programDir_] {
        // The cancel callback lets Detach end a test in progress.
        RuleTestReport report = TestRules(text, dir, [&job] { return job->cancelled.load(); });
        std::lock_guard<std::mutex> lock(job->mutex);
        // Events posted to the window are dropped if it is destroyed before they run, and Detach()
        // takes this lock before that can happen.
        if (RuleTesterWindow* window = job->window) {
            QMetaObject::invokeMethod(
                window,
                [window, job, report = std::move(report)] {
                    // A report already queued for an older job is dropped, because job_ has moved
                    // on. job_ is reset before Show, so the window counts as idle again.
                    if (window->job_ == job) {
                        window->job_.reset();
                        window->Show(report);
                    }
                },
                Qt::QueuedConnection);
        }
    }).detach();
}

void RuleTesterWindow::Show(const RuleTestReport& report) {
    status_->setText(Q(report.Summary()));
    QStringList notes;
    for (const Text& note : report.notes)
        notes << Q(note);
    notes_->setText(notes.join(QLatin1Char('\n')));
    notes_->setVisible(!notes.isEmpty());
    listAddress_->setText(Q(report.listPage.address));
    // Putting the cursor at 0 shows the start of a long address.
    listAddress_->setCursorPosition(0);
    Fill(*listTable_, report.listPage.table);
    // The content section shows only for two-level rules whose first item gave an address. Its
    // table is filled either way.
    contentPart_->setVisible(report.twoLevel && !report.contentPage.address.empty());
    contentAddress_->setText(Q(report.contentPage.address));
    contentAddress_->setCursorPosition(0);
    Fill(*contentTable_, report.contentPage.table);
    emit Tested();
}

RuleTesterWindow* OpenRuleTester(QWidget* owner, const QString& rulesText, const std::string& programDir) {
    // Only a direct child of owner is reused. An existing window keeps the program folder it was
    // made with.
    auto* window = owner->findChild<RuleTesterWindow*>(QString(), Qt::FindDirectChildrenOnly);
    if (!window) {
        window = new RuleTesterWindow(programDir, owner);
        // Beside the editor's text rather than over it.
        window->move(owner->frameGeometry().topLeft() + QPoint(60, 60));
    }
    window->show();
    window->raise();
    window->activateWindow();
    // Every call starts a new test, even in a window that was already open.
    window->Test(rulesText);
    return window;
}

} // namespace gleaner
