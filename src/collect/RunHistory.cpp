// The run's side of the history store.

#include "collect/RunHistory.h"

namespace gleaner::detail {

RunHistory::RunHistory(bool enabled, const std::string& programDir, Text folder,
                       std::function<void(const Text&)> status)
    : enabled_(enabled), folder_(std::move(folder)), status_(std::move(status)) {
    if (!enabled_)
        return;
    if (const Text why = store_.Open(HistoryStorePath(programDir)); !why.empty())
        Unusable(why);
}

void RunHistory::Unusable(const Text& why) {
    // Said once; from then on nothing is skipped, so no row is ever lost to a broken store.
    if (status_)
        status_("采集记录不可用："_t + why);
    enabled_ = false;
    pending_.clear();
    pendingSet_.clear();
}

bool RunHistory::Seen(const Text& key) {
    return enabled_ && (pendingSet_.count(key) != 0 || store_.Contains(folder_, key));
}

void RunHistory::Collected(const Text& key) {
    if (enabled_ && pendingSet_.insert(key).second)
        pending_.push_back(key);
}

int RunHistory::EndPage() {
    const int skipped = skipped_;
    skipped_ = 0;
    if (enabled_ && !pending_.empty()) {
        if (const StoreResult remembered = store_.Remember(folder_, pending_); !remembered)
            Unusable(remembered.error);
    }
    pending_.clear();
    pendingSet_.clear();
    return skipped;
}

} // namespace gleaner::detail
