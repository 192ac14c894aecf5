#pragma once
// Collection control: the click of the start/stop button "采集" and the monitoring timer "时钟1".

#include "collect/Runs.h"
#include "config/CollectionSettings.h"

#include <cstdint>
#include <functional>
#include <string>

class QAbstractButton;
class QDateTime;
class QLabel;
class QString;
class QTimer;

namespace gleaner {

/// The period rules of the monitoring timer over a QTimer. The period is in milliseconds, 0 means
/// stopped; it starts at 0.
class MonitorTimer {
public:
    explicit MonitorTimer(QTimer& timer);
    /// RepeatHours x 3,600,000 ms. Hours of 597 or more do not fit a 32-bit count and give the longest
    /// period that does (INT32_MAX); zero or negative hours give 0.
    static std::int32_t PeriodForHours(std::int32_t hours);
    /// A negative period counts as 0. An equal period changes nothing (the countdown keeps its phase)
    /// and gives false; any other period cancels the countdown, starts a new one when above 0, and
    /// gives true.
    bool SetPeriod(std::int32_t milliseconds);
    std::int32_t Period() const { return period_; }
    /// Milliseconds to the next tick; -1 while stopped.
    int RemainingTime() const;

private:
    QTimer& timer_;
    std::int32_t period_ = 0;
};

/// Starts a run of the chosen kind and returns at once (StartRun, or a test's recorder).
using RunStarter = std::function<void(bool twoLevel, RunContext context)>;
/// Told how each run started by the control ended, on the run's thread.
using RunFinished = std::function<void(RunOutcome outcome)>;

class CollectionControl {
public:
    /// context: what every run gets (program folder, settings, results, view, pane, ...).
    CollectionControl(RunContext context, QTimer& timer);

    /// The click of "采集": StopFlag, caption and status, the two keys of the rules file, a run,
    /// and with the monitoring box ticked the timer's period.
    void Click(QAbstractButton& button, QLabel& status, bool monitorTicked);
    /// What a click on "开启采集" does past the button and the status (全部开始 for each task):
    /// StopFlag "开", the two keys of the rules file, a run, and with monitoring the timer's period.
    void StartFromRules(bool monitorTicked);
    /// The timer's tick: a run of the kind of the last click; reads nothing, changes nothing.
    void Tick();
    /// The user ticked the monitoring box: with [定时时间] 0, negative, missing or no number there
    /// is nothing to repeat by, which the status says; gives whether the box may stay ticked.
    bool AllowMonitoring(QLabel& status) const;
    /// After a completed run, while the timer runs: the status shows when the next run starts.
    void ShowNextRun(QLabel& status) const;

    /// Replaces the own start (StartRunThen with the finished hook); an empty starter restores it.
    void SetRunStarter(RunStarter starter) { starter_ = std::move(starter); }
    /// Called when a run started by the own start has ended (not with a replaced starter).
    void SetRunFinished(RunFinished finished) { finished_ = std::move(finished); }
    RunContext& Context() { return context_; }
    RunView* ContextView() const { return context_.view; }
    MonitorTimer& Monitor() { return monitor_; }

private:
    void ReadRulesAndStart(bool monitorTicked);
    void Start(bool twoLevel);

    RunContext context_;
    MonitorTimer monitor_;
    RunStarter starter_;
    RunFinished finished_;
};

/// "下次采集时间：" and the time to the minute ("yyyy-MM-dd hh:mm").
QString NextRunStatus(const QDateTime& when);

} // namespace gleaner
