#pragma once
// What the forms of `run` share: status lines on stderr, the publisher's tally, Ctrl-C as a stop.

#include "collect/RunView.h"

#include <atomic>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <unistd.h>

namespace gleaner::cli {

// Status texts and messages as UTF-8 lines on stderr, whole lines even from several threads.
class StderrView final : public RunView {
public:
    /// prefix: put before every line (a task's name when several run at once).
    explicit StderrView(std::string prefix = {}) : prefix_(std::move(prefix)) {}
    void SetStatus(const Text& status) override { Line(status); }
    void SetButtonCaption(const Text&) override {}
    void ShowPreview() override {}
    void SetPreviewPicture(const Bytes&) override {}
    void ShowMessage(const Text& message) override { Line(message); }

private:
    void Line(const Text& text) const {
        const std::string line = prefix_ + ToUtf8(text) + "\n";
        static std::mutex mutex; // one for every view: lines of several tasks never mix
        std::lock_guard<std::mutex> lock(mutex);
        std::fwrite(line.data(), 1, line.size(), stderr);
        std::fflush(stderr);
    }
    std::string prefix_;
};

// Passes the publisher's texts on and counts the rows it reports failed.
class PublishTally final : public RunView {
public:
    explicit PublishTally(RunView& out) : out_(out) {}
    void SetStatus(const Text& status) override {
        if (status.rfind("发布失败了！"_t, 0) == 0)
            ++failures_;
        out_.SetStatus(status);
    }
    void SetButtonCaption(const Text& caption) override { out_.SetButtonCaption(caption); }
    void ShowPreview() override {}
    void SetPreviewPicture(const Bytes&) override {}
    void ShowMessage(const Text& message) override { out_.ShowMessage(message); }
    int Failures() const { return failures_; }

private:
    RunView& out_;
    int failures_ = 0;
};

// Ctrl-C as a stop click. SIGINT is blocked in every thread and taken here, where locking the
// settings is allowed (a signal handler may not).
class StopOnInterrupt {
public:
    /// stop: what a first Ctrl-C does (on the watcher's thread).
    explicit StopOnInterrupt(std::function<void()> stop) : stop_(std::move(stop)) {
        sigemptyset(&set_);
        sigaddset(&set_, SIGINT);
        sigaddset(&set_, SIGTERM);
        pthread_sigmask(SIG_BLOCK, &set_, &previous_);
        watcher_ = std::thread([this] { Watch(); });
    }
    // From now on there is no run to stop: the next Ctrl-C ends the program.
    void RunEnded() { runEnded_ = true; }
    ~StopOnInterrupt() {
        done_ = true;
        // Wakes the watcher at once rather than at the end of its slice, which every run would wait for.
        pthread_kill(watcher_.native_handle(), SIGINT);
        watcher_.join();
        pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
    }

private:
    void Watch() {
        int interrupts = 0;
        while (!done_) {
            const timespec slice{0, 100 * 1000 * 1000};
            const int signal = sigtimedwait(&set_, nullptr, &slice);
            if (signal < 0)
                continue; // time-out or EINTR
            if (done_)
                return; // the wake-up from the destructor
            if (signal == SIGTERM || runEnded_ || ++interrupts >= 2)
                ::_exit(128 + (signal == SIGTERM ? SIGTERM : SIGINT)); // every file is replaced atomically, so none is left cut
            stop_();
        }
    }

    std::function<void()> stop_;
    sigset_t set_{};
    sigset_t previous_{};
    std::atomic<bool> done_{false};
    std::atomic<bool> runEnded_{false};
    std::thread watcher_;
};

} // namespace gleaner::cli
