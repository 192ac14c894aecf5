// The run queue and task runs: the limit, the order of waiting tasks, no run of a task twice at
// once, and tasks collecting from loopback sites into their own folders and rows.

#include "collect/Runs.h"
#include "fixtures/TestSite.h"
#include "support/TestSupport.h"
#include "tasks/RunQueue.h"
#include "tasks/TaskFolders.h"
#include "tasks/TaskList.h"
#include "tasks/TaskRun.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <thread>
#include <map>
#include <set>
#include <mutex>

using namespace gleaner;
using gleaner::test::ReadFileBytes;
using gleaner::test::TempDir;
using gleaner::test::TestSite;
using gleaner::test::WriteFileBytes;

namespace {

// Jobs that run until the test lets them end, and the order they started in.
class Gate {
public:
    // The job records its name, wakes any waiter, then blocks until Release(name) and returns
    // `end` as the task's final state. Releases are kept in a set and checked by the wait
    // predicate, so a release made before the job starts is not lost.
    RunQueue::Job Job(const std::string& name, TaskState end = TaskState::Idle) {
        return [this, name, end] {
            std::unique_lock<std::mutex> lock(mutex_);
            started_.push_back(name);
            changed_.notify_all();
            changed_.wait(lock, [&] { return released_.count(name) > 0; });
            return end;
        };
    }
    void Release(const std::string& name) {
        std::lock_guard<std::mutex> lock(mutex_);
        released_.insert(name);
        changed_.notify_all();
    }
    // One condition variable serves jobs and test alike, hence notify_all in every change.
    void WaitStarted(std::size_t count) {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [&] { return started_.size() >= count; });
    }
    std::vector<std::string> Started() {
        std::lock_guard<std::mutex> lock(mutex_);
        return started_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::string> started_;
    std::set<std::string> released_;
};

TEST(RunQueue, AtMostTheLimitRunAndTheRestWaitInOrder) {
    Task a("a", "/nonexistent/a", false), b("b", "/nonexistent/b", false), c("c", "/nonexistent/c", false),
        d("d", "/nonexistent/d", false);
    Gate gate;
    RunQueue queue(2);
    // With a limit of 2, the first two submissions start and later ones wait.
    EXPECT_EQ(queue.Submit(a, gate.Job("a")), RunQueue::Admission::Started);
    EXPECT_EQ(queue.Submit(b, gate.Job("b", TaskState::Stopped)), RunQueue::Admission::Started);
    EXPECT_EQ(queue.Submit(c, gate.Job("c")), RunQueue::Admission::Queued);
    EXPECT_EQ(queue.Submit(d, gate.Job("d")), RunQueue::Admission::Queued);
    // A second start of a running or waiting task adds nothing (a timer tick during a run).
    EXPECT_EQ(queue.Submit(a, gate.Job("a-again")), RunQueue::Admission::Busy);
    // A task that is still waiting counts as busy too.
    EXPECT_EQ(queue.Submit(c, gate.Job("c-again")), RunQueue::Admission::Busy);
    // Waits until both jobs are really running before checking counts and states.
    gate.WaitStarted(2);
    EXPECT_EQ(queue.Running(), 2);
    EXPECT_EQ(queue.Waiting(), 2);
    EXPECT_EQ(c.State(), TaskState::Queued);
    EXPECT_EQ(a.State(), TaskState::Collecting);

    // Ending b frees one slot; the longest-waiting task, c, takes it while d keeps waiting.
    gate.Release("b");
    gate.WaitStarted(3);
    EXPECT_EQ(gate.Started()[2], "c"); // the first that waited
    EXPECT_EQ(queue.Waiting(), 1);
    // Withdraw succeeds only once and leaves the withdrawn task Stopped.
    EXPECT_TRUE(queue.Withdraw(d));
    EXPECT_FALSE(queue.Withdraw(d));
    EXPECT_EQ(d.State(), TaskState::Stopped);
    gate.Release("a");
    gate.Release("c");
    queue.WaitIdle();
    const std::vector<std::string> started = gate.Started(); // a and b start together, in either order
    EXPECT_EQ(std::set<std::string>(started.begin(), started.begin() + 2), (std::set<std::string>{"a", "b"}));
    EXPECT_EQ(started.size(), 3u);
    EXPECT_EQ(a.State(), TaskState::Idle);
    // Each task ends in the state its job returned: Idle for a, Stopped for b.
    EXPECT_EQ(b.State(), TaskState::Stopped);
    EXPECT_EQ(queue.Running(), 0);
    // Ended, it can run again.
    gate.Release("a2");
    EXPECT_EQ(queue.Submit(a, gate.Job("a2")), RunQueue::Admission::Started);
    queue.WaitIdle();
}

TEST(RunQueue, ARaisedLimitStartsWaitingTasks) {
    Task a("a", "/nonexistent/a", false), b("b", "/nonexistent/b", false), c("c", "/nonexistent/c", false);
    Gate gate;
    RunQueue queue(1);
    queue.Submit(a, gate.Job("a"));
    queue.Submit(b, gate.Job("b"));
    queue.Submit(c, gate.Job("c"));
    // Raising the limit starts both waiting tasks at once, without waiting for a to end.
    queue.SetLimit(3);
    gate.WaitStarted(3);
    EXPECT_EQ(queue.Running(), 3);
    queue.SetLimit(0);
    // A limit of 0 is raised to 1.
    EXPECT_EQ(queue.Limit(), 1);
    for (const char* name : {"a", "b", "c"})
        gate.Release(name);
    queue.WaitIdle();
}

TEST(RunQueue, TwoHundredTasksAllRunAndNeverMoreThanTheLimitAtOnce) {
    TempDir dir;
    for (int i = 0; i < 200; ++i)
        ASSERT_TRUE(CreateTaskFolder(dir.Path(), "任务" + std::to_string(i)).empty());
    TaskList list(dir.Path());
    // 200 created task folders plus the program folder's own task make 201.
    ASSERT_EQ(list.Tasks().size(), 201u);
    RunQueue queue(4);
    std::atomic<int> running{0}, most{0}, ran{0};
    for (Task* task : list.Tasks())
        queue.Submit(*task, [&] {
            const int now = ++running;
            // On failure compare_exchange_weak reloads `seen`, so the loop retries until `most`
            // holds at least `now`.
            for (int seen = most.load(); now > seen && !most.compare_exchange_weak(seen, now);) {
            }
            // Yielding widens the window in which several jobs overlap, so the limit is really
            // tested.
            std::this_thread::yield();
            --running;
            ++ran;
            return TaskState::Idle;
        });
    queue.WaitIdle();
    EXPECT_EQ(ran.load(), 201);
    EXPECT_LE(most.load(), 4);
    EXPECT_GE(most.load(), 1);
    for (Task* task : list.Tasks())
        EXPECT_EQ(task->State(), TaskState::Idle);
}

// Rules for the loopback site's list pages `first` .. `last` - 1 (the runs take last - first pages).
std::string Rules(const TestSite& site, int first, int last, const std::string& folder) {
    // With first 1 and last 3 the run reads list_1.html and list_2.html. The content rule's
    // pattern captures each link's address and text, and [是否保存网页] set to 1 saves each page under
    // the [目录名] folder.
    const std::string utf8 = "[起始页]" + std::to_string(first) + "[/起始页][结束页]" + std::to_string(last) +
                             "[/结束页][采集网址前面]" + site.Url("/list_") +
                             "[/采集网址前面][采集网址结尾].html[/采集网址结尾]"
                             R"re([内容页面规则]<a href="([^"]+)">([^<]+)</a>[/内容页面规则])re"
                             "[目录名]" + folder + "[/目录名][是否保存网页]1[/是否保存网页]";
    return FromUtf8(utf8);
}

TEST(TaskRuns, EachTaskCollectsIntoItsOwnFolderAndRows) {
    TestSite site;
    TempDir dir;
    CollectionSettings programSettings;
    ResultList programRows;
    // Passing the program's settings and rows makes the default task use them instead of its own,
    // which the test checks later.
    TaskList list(dir.Path(), &programSettings, &programRows);
    ASSERT_TRUE(list.Create("甲").empty());
    ASSERT_TRUE(list.Create("乙").empty());
    ASSERT_TRUE(list.Create("无规则").empty());
    WriteFileBytes(dir.File("采集配置.txt"), Rules(site, 1, 3, "默认")); // the program folder's task
    WriteFileBytes(dir.File("采集任务/甲/采集配置.txt"), Rules(site, 1, 3, "news"));
    WriteFileBytes(dir.File("采集任务/乙/采集配置.txt"), Rules(site, 5, 6, "news"));
    // Deleting the rules file leaves a task that must end Failed.
    std::remove(dir.File("采集任务/无规则/采集配置.txt").c_str());

    RunQueue queue(2);
    std::map<Task*, TaskState> seen;
    std::mutex seenMutex;
    // The listener may be called from the queue's threads, so the map is guarded, and it keeps
    // only the latest state per task.
    list.SetListener([&](Task& t) {
        std::lock_guard<std::mutex> lock(seenMutex);
        seen[&t] = t.State();
    });
    TaskRunPorts ports;
    for (Task* task : list.Tasks()) {
        // Preparation runs on this thread before submission, and its result is passed on to the
        // run. The view is held by a shared_ptr in the lambda, so it lives as long as the job.
        const bool twoLevel = PrepareTaskRun(*task);
        auto view = std::make_shared<TaskView>(*task, nullptr);
        queue.Submit(*task, [task, twoLevel, ports, view] {
            RunContext context = TaskRunContext(*task, ports);
            context.view = view.get();
            return RunPreparedTask(*task, twoLevel, context, ports);
        });
    }
    queue.WaitIdle();

    Task* jia = list.Find("甲");
    Task* yi = list.Find("乙");
    // Two list pages giving 6 rows means 3 links per page; 乙 reads page 5 alone and gets 3.
    EXPECT_EQ(list.Default()->Results().RowCount(), 6);
    EXPECT_EQ(programRows.RowCount(), 6); // the default task keeps the program's rows
    EXPECT_EQ(jia->Results().RowCount(), 6);
    EXPECT_EQ(yi->Results().RowCount(), 3);
    // Column 2 of 乙's first row holds the first link text from page 5.
    EXPECT_EQ(ToUtf8(yi->Results().Cell(0, 2)), "标题5_1");
    EXPECT_EQ(jia->State(), TaskState::Idle);
    EXPECT_EQ(ToUtf8(jia->Status()), "采集保存完毕");
    EXPECT_EQ(list.Find("无规则")->State(), TaskState::Failed);
    EXPECT_EQ(ToUtf8(list.Find("无规则")->Record().lastOutcome), "失败");
    // Files below each task's own folder; the same [目录名] in two tasks does not mix.
    EXPECT_NE(ReadFileBytes(dir.File("采集任务/甲/下载网页/news/2.html")), "");
    // 甲 never reads page 5, so its "news" folder has no 5.html even though 乙 also saves to a
    // folder named "news".
    EXPECT_EQ(ReadFileBytes(dir.File("采集任务/甲/下载网页/news/5.html")), "");
    EXPECT_NE(ReadFileBytes(dir.File("采集任务/乙/下载网页/news/5.html")), "");
    EXPECT_NE(ReadFileBytes(dir.File("下载网页/默认/1.html")), "");

    // The record, as a restart reads it.
    const TaskRecord record = LoadTaskRecord(dir.File("采集任务/乙"));
    EXPECT_EQ(record.lastRows, 3);
    EXPECT_EQ(record.totalRows, 3);
    EXPECT_EQ(ToUtf8(record.lastOutcome), "完成");
    // 19 characters is the length of a date and time with seconds, in the form the record test
    // uses.
    EXPECT_EQ(record.lastRun.size(), 19u);

    // A task's stop flag is its own: stopping 甲 leaves 乙 running to the end.
    PrepareTaskRun(*jia);
    PrepareTaskRun(*yi);
    // The flag is set before the run starts, so 甲's run stops, while 乙's second run adds 3 more
    // rows to its total.
    jia->Settings().SetStopFlag("关"_t);
    const RunContext jiaContext = TaskRunContext(*jia, ports);
    const RunContext yiContext = TaskRunContext(*yi, ports);
    EXPECT_EQ(RunPreparedTask(*jia, false, jiaContext, ports), TaskState::Stopped);
    EXPECT_EQ(RunPreparedTask(*yi, false, yiContext, ports), TaskState::Idle);
    EXPECT_EQ(LoadTaskRecord(dir.File("采集任务/乙")).totalRows, 6);
    EXPECT_EQ(ToUtf8(LoadTaskRecord(dir.File("采集任务/甲")).lastOutcome), "已停止");
}

} // namespace
