/*
 * Workers call the setters from their own threads. Each setter converts its argument there, and
 * Post queues a closure on the receiver's thread, where Shown decides whether the widgets are
 * touched. Detach clears the receiver under the same mutex that Post and ShowMessage hold while
 * they queue, so once it returns nothing new is queued and a worker blocked in ShowMessage wakes.
 * ProgressBarSteps and TrayTipText are free helpers used by the progress effect.
 */
#include "app/QtRunView.h"

#include "app/AppTexts.h"
#include "app/Dialogs.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QLabel>
#include <QPixmap>
#include <QProgressBar>
#include <QSystemTrayIcon>
#include <QThread>

#include <algorithm>
#include <limits>
#include <memory>

namespace gleaner {
namespace {

QString Q(const Text& text) { return QString::fromStdU16String(ToUtf16(text)); }

} // namespace

// With total 5,000,000,000 and done 2,500,000,000, divisor is 5e9 / 2,147,483,647 + 1 = 3, giving
// range 1,666,666,666 and value 833,333,333. A total of 0 or less returns the default 1 of 1.
ProgressSteps ProgressBarSteps(std::int64_t done, std::int64_t total) {
    if (total <= 0)
        return {};
    done = std::clamp<std::int64_t>(done, 0, total);
    constexpr std::int64_t most = std::numeric_limits<int>::max();
    if (total > most) {
        // One divisor for both keeps their ratio and brings total within an int.
        const std::int64_t divisor = total / most + 1;
        done /= divisor;
        total /= divisor;
    }
    return {static_cast<int>(total), static_cast<int>(done)};
}

QString TrayTipText(int rows) {
    if (rows <= 0)
        return ProgramTitle();
    return ProgramTitle() + QStringLiteral(" - 已采集 %1 条").arg(rows);
}

QtRunView::QtRunView(QObject* receiver, Targets targets) : receiver_(receiver), targets_(targets) {}

void QtRunView::Post(std::function<void()> effect) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Events posted to the receiver are dropped if it is destroyed before they run, and Detach()
    // takes this lock before that can happen, so no effect reaches a destroyed widget.
    if (receiver_)
        QMetaObject::invokeMethod(receiver_, std::move(effect), Qt::QueuedConnection);
}

bool QtRunView::Shown() const { return !targets_.shown || targets_.shown(); }

void QtRunView::SetStatus(const Text& status) {
    QLabel* label = targets_.status;
    // The label pointer and converted text are captured now, and Shown is asked only once the
    // closure runs on the UI thread.
    Post([this, label, text = Q(status)] {
        if (Shown())
            label->setText(text);
    });
}

void QtRunView::SetButtonCaption(const Text& caption) {
    QAbstractButton* button = targets_.button;
    Post([this, button, text = Q(caption)] {
        if (Shown())
            button->setText(text);
    });
}

void QtRunView::RunCompleted() {
    if (targets_.completed)
        Post([this] {
            if (Shown())
                targets_.completed();
        });
}

void QtRunView::ShowPreview() {
    QLabel* preview = targets_.preview;
    Post([this, preview] {
        if (Shown())
            preview->show();
    });
}

void QtRunView::SetPreviewPicture(const Bytes& bmp) {
    QLabel* preview = targets_.preview;
    // The picture bytes are copied into the closure, so the caller's buffer may change as soon as
    // this returns.
    Post([this, preview, bytes = QByteArray(bmp.data(), static_cast<qsizetype>(bmp.size()))] {
        if (!Shown())
            return;
        QPixmap picture;
        // Bytes that do not decode as BMP clear the preview rather than leave the previous picture
        // up.
        if (picture.loadFromData(bytes, "BMP"))
            preview->setPixmap(picture);
        else
            preview->clear();
    });
}

void QtRunView::SetProgress(std::int64_t done, std::int64_t total) {
    Post([this, steps = ProgressBarSteps(done, total)] {
        if (!Shown())
            return;
        if (QProgressBar* bar = targets_.progress) {
            bar->setRange(0, steps.maximum);
            bar->setValue(steps.value);
        }
        // The tray tip is refreshed with every progress report, but only when both a tray icon and
        // a result list were given.
        if (tray_ && targets_.results)
            tray_->setToolTip(TrayTipText(targets_.results->RowCount()));
    });
}

void QtRunView::ShowMessage(const Text& message) {
    QWidget* parent = targets_.messageParent;
    // On the UI thread the message is shown directly, because waiting there for a queued call
    // would block the very thread that has to run it.
    if (QThread::currentThread() == QCoreApplication::instance()->thread()) {
        {
            // After Detach the parent is a destroyed window.
            std::lock_guard<std::mutex> lock(mutex_);
            if (!receiver_)
                return;
        }
        ShowMessageBox(parent, Q(message));
        return;
    }
    // The flag is shared with the closure, so it stays valid even if this worker has already
    // returned through Detach.
    auto closed = std::make_shared<bool>(false);
    std::unique_lock<std::mutex> lock(mutex_);
    if (!receiver_)
        return;
    QMetaObject::invokeMethod(
        receiver_,
        [this, parent, closed, text = Q(message)] {
            ShowMessageBox(parent, text);
            std::lock_guard<std::mutex> done(mutex_);
            *closed = true;
            answered_.notify_all();
        },
        Qt::QueuedConnection);
    // The wait releases the mutex, so the closure can take it to set the flag. It returns once the
    // box is closed or Detach has cleared the receiver.
    answered_.wait(lock, [&] { return *closed || !receiver_; });
}

void QtRunView::Detach() {
    std::lock_guard<std::mutex> lock(mutex_);
    receiver_ = nullptr;
    answered_.notify_all();
}

} // namespace gleaner
