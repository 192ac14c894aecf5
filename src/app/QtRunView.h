#pragma once
// The RunView adapter of the main window. Workers call it from their threads; every effect is
// posted to the UI thread as a queued call, so the effects of one run appear in the order the run
// produced them.

#include "collect/ResultList.h"
#include "collect/RunView.h"

#include <QString>

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>

class QAbstractButton;
class QLabel;
class QObject;
class QProgressBar;
class QSystemTrayIcon;
class QWidget;

namespace gleaner {

class QtRunView final : public RunView {
public:
    struct Targets {
        QLabel* status = nullptr;            // "标签2"
        QAbstractButton* button = nullptr;   // "采集"
        QLabel* preview = nullptr;           // "图片框1"
        QWidget* messageParent = nullptr;    // owner of the message boxes
        QProgressBar* progress = nullptr;    // "进度条1"
        const ResultList* results = nullptr; // counted for the tray icon's tip
        std::function<void()> completed;     // on the UI thread after a run completed
        /// Asked on the UI thread before the status, caption, progress, preview or completion is
        /// shown: the window shows only its selected task's run. Empty: always shown.
        std::function<bool()> shown;
    };
    /// receiver: the window that owns the targets; the calls run in its thread.
    QtRunView(QObject* receiver, Targets targets);

    void SetStatus(const Text& status) override;
    void SetButtonCaption(const Text& caption) override;
    void RunCompleted() override;
    void ShowPreview() override;
    void SetPreviewPicture(const Bytes& bmp) override;
    /// Shows the message on the UI thread and blocks the calling worker until it is closed, or
    /// until the window goes away.
    void ShowMessage(const Text& message) override;
    /// The progress bar shows done out of total; the tray icon's tip the rows collected so far.
    void SetProgress(std::int64_t done, std::int64_t total) override;
    /// The tray icon whose tip shows the rows (UI thread, before any run reports progress).
    void SetTrayIcon(QSystemTrayIcon* tray) { tray_ = tray; }

    /// The window is going: later calls do nothing and a worker waiting on a message returns.
    /// Called by the window's destructor; the view itself stays, since detached workers hold it.
    void Detach();

private:
    void Post(std::function<void()> effect);
    bool Shown() const; // UI thread

    std::mutex mutex_;
    std::condition_variable answered_;
    QObject* receiver_;
    Targets targets_;
    QSystemTrayIcon* tray_ = nullptr; // read and written on the UI thread only
};

/// The bar's range and value for done out of total, scaled down to fit an int; total 0 or less
/// gives a full bar (nothing left to do).
struct ProgressSteps {
    int maximum = 1;
    int value = 1;
};
ProgressSteps ProgressBarSteps(std::int64_t done, std::int64_t total);
/// The tray icon's tip: the program's title, and the rows collected once there are any.
QString TrayTipText(int rows);

} // namespace gleaner
