/*
 * Keeps a per-thread chain of live ScopedCancel objects through innermost, each linking to the one
 * it replaced; ThreadCancelRequested walks it innermost first.
 */
#include "http/ScopedCancel.h"

#include <utility>

namespace gleaner {

namespace {
thread_local ScopedCancel* innermost = nullptr;
}

ScopedCancel::ScopedCancel(std::function<bool()> cancelled) : cancelled_(std::move(cancelled)), outer_(innermost) {
    innermost = this;
}

ScopedCancel::~ScopedCancel() { innermost = outer_; }

bool ThreadCancelRequested() {
    for (const ScopedCancel* s = innermost; s; s = s->outer_)
        if (s->cancelled_ && s->cancelled_())
            return true;
    return false;
}

} // namespace gleaner
