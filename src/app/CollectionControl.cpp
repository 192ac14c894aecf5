/*
 * Drives collection from the start/stop button and the repeat timer. Click and StartFromRules set
 * the shared settings' stop flag, then ReadRulesAndStart reads 采集二级页面 and 定时时间 from the rules file
 * in the program folder, stores both in the settings, starts a run and, when monitoring is ticked,
 * gives the timer a period from the hours. Tick starts another run from the stored TwoLevel value
 * without opening the rules file. Start goes through the replaceable starter when one is set,
 * otherwise through StartRunThen with the finished hook.
 */
#include "app/CollectionControl.h"

#include "config/RulesFile.h"

#include <QAbstractButton>
#include <QDateTime>
#include <QLabel>
#include <QTimer>

#include <cmath>
#include <limits>

namespace gleaner {
namespace {

constexpr double MillisecondsPerHour = 3'600'000.0;

} // namespace

MonitorTimer::MonitorTimer(QTimer& timer) : timer_(timer) { timer_.setSingleShot(false); }

// Worked: 2 hours give 7,200,000 ms; 597 hours give 2,149,200,000, above INT32_MAX
// (2,147,483,647), so the cap applies. The product is taken in double so it cannot overflow before
// the comparison.
std::int32_t MonitorTimer::PeriodForHours(std::int32_t hours) {
    // Below 0 the low 32 bits of the product would wrap round to a positive period for large
    // magnitudes; a negative count of hours means "no monitoring" whatever its size.
    if (hours <= 0)
        return 0;
    const double product = static_cast<double>(hours) * MillisecondsPerHour;
    if (product > static_cast<double>(std::numeric_limits<std::int32_t>::max()))
        return std::numeric_limits<std::int32_t>::max();
    return static_cast<std::int32_t>(static_cast<std::int64_t>(std::trunc(product)));
}

bool MonitorTimer::SetPeriod(std::int32_t milliseconds) {
    if (milliseconds < 0)
        milliseconds = 0;
    // Returning here keeps a running countdown's phase when a click repeats the period it already
    // has.
    if (milliseconds == period_)
        return false;
    period_ = milliseconds;
    // Stopping first means a period of 0 leaves the timer stopped rather than firing at once.
    timer_.stop();
    if (period_ > 0) {
        timer_.setInterval(period_);
        timer_.start();
    }
    return true;
}

int MonitorTimer::RemainingTime() const { return timer_.isActive() ? timer_.remainingTime() : -1; }

CollectionControl::CollectionControl(RunContext context, QTimer& timer)
    : context_(std::move(context)), monitor_(timer) {}

void CollectionControl::Click(QAbstractButton& button, QLabel& status, bool monitorTicked) {
    CollectionSettings& settings = *context_.settings;
    // Both branches start a run; the stop branch only differs in leaving the flag at 关, and the
    // caption is changed here only when starting.
    settings.SetStopFlag("开"_t);
    if (button.text() == QStringLiteral("开启采集")) {
        button.setText(QStringLiteral("停止采集"));
        status.setText(QStringLiteral("正在采集中，请等待……"));
    } else {
        settings.SetStopFlag("关"_t);
    }
    ReadRulesAndStart(monitorTicked);
}

void CollectionControl::StartFromRules(bool monitorTicked) {
    context_.settings->SetStopFlag("开"_t);
    ReadRulesAndStart(monitorTicked);
}

void CollectionControl::ReadRulesAndStart(bool monitorTicked) {
    CollectionSettings& settings = *context_.settings;
    const RulesFile rules(context_.programDir);
    const std::int32_t twoLevel = rules.ReadRuleInt("采集二级页面"_t);
    // TwoLevel is kept in the settings because Tick starts its runs from it without reading the
    // rules file.
    settings.Modify([&](CollectionValues& v) { v.TwoLevel = twoLevel; });
    const std::int32_t repeatHours = rules.ReadRuleInt("定时时间"_t);
    settings.Modify([&](CollectionValues& v) { v.RepeatHours = repeatHours; });

    Start(twoLevel == 1);

    // The run is started before the period is set, so the first tick comes one full period after
    // this click.
    if (monitorTicked)
        monitor_.SetPeriod(MonitorTimer::PeriodForHours(repeatHours));
}

void CollectionControl::Tick() { Start(context_.settings->Get().TwoLevel == 1); }

bool CollectionControl::AllowMonitoring(QLabel& status) const {
    if (RulesFile(context_.programDir).ReadRuleInt("定时时间"_t) > 0)
        return true;
    status.setText(QStringLiteral("定时时间未设置，监控未开启"));
    return false;
}

void CollectionControl::ShowNextRun(QLabel& status) const {
    // RemainingTime is -1 while the timer is stopped, so the status is left alone when nothing is
    // scheduled.
    const int remaining = monitor_.RemainingTime();
    if (remaining >= 0)
        status.setText(NextRunStatus(QDateTime::currentDateTime().addMSecs(remaining)));
}

QString NextRunStatus(const QDateTime& when) {
    return QStringLiteral("下次采集时间：") + when.toString(QStringLiteral("yyyy-MM-dd hh:mm"));
}

void CollectionControl::Start(bool twoLevel) {
    if (starter_)
        starter_(twoLevel, context_);
    else
        StartRunThen(twoLevel, context_, finished_);
}

} // namespace gleaner
