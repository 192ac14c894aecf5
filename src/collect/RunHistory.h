#pragma once
// What a run with [不重复采集] 1 remembers: the items it collected under its [目录名], kept in the
// history store so a later run skips them. Internal to src/collect.

#include "store/HistoryStore.h"
#include "text/Text.h"

#include <functional>
#include <set>
#include <vector>

namespace gleaner::detail {

class RunHistory {
public:
    /// Opens the store of the program folder when enabled; a store that cannot be used is said once
    /// through status ("采集记录不可用：" + why) and the run then skips nothing.
    RunHistory(bool enabled, const std::string& programDir, Text folder, std::function<void(const Text&)> status);

    bool Enabled() const { return enabled_; }
    /// Whether the item was collected before (or earlier on this page). False when not enabled.
    bool Seen(const Text& key);
    /// Counts a skipped item of the current list page.
    void Skipped() { ++skipped_; }
    /// The item was collected: remembered at the end of the list page.
    void Collected(const Text& key);
    /// Remembers the page's items in one transaction; returns how many the page skipped.
    int EndPage();

private:
    void Unusable(const Text& why);

    bool enabled_;
    Text folder_;
    std::function<void(const Text&)> status_;
    HistoryStore store_;
    std::vector<Text> pending_;
    std::set<Text> pendingSet_;
    int skipped_ = 0;
};

} // namespace gleaner::detail
