#pragma once
// What both runs share: resolving the context, loading the rules, the status texts, taking a page
// through the browser pane, the row of one match. Internal to src/collect.

#include "collect/FieldRules.h"
#include "collect/PageTaker.h"
#include "collect/RunHistory.h"
#include "collect/Runs.h"
#include "collect/SavedFiles.h"
#include "config/RulesFile.h"
#include "http/RequestRules.h"
#include "page/FieldCleaning.h"
#include "page/RegexObject.h"

#include <functional>
#include <string_view>
#include <vector>

namespace gleaner::detail {

/// A page step's share of the progress a run reports (a two-level run moves within it).
inline constexpr std::int64_t kStepUnits = 1000;

/// The browse modes of [模拟人工].
enum class BrowseMode { Direct, ViaBrowser, ClickNext };
BrowseMode ModeOf(std::int32_t value);

class RunEnv {
public:
    explicit RunEnv(const RunContext& context);

    const RunContext& context;
    CollectionSettings& settings;
    PageAutomation& automation;
    const Clock& clock;
    const RulesFile rules;
    /// The values this run loaded; the shared record may be changed by another run meanwhile.
    CollectionValues loaded;

    // Each load is one read of the rules file, stored in the run's copy and in the shared record.
    std::int32_t LoadInt(std::int32_t CollectionValues::*field, const char* keyUtf8);
    Text LoadText(Text CollectionValues::*field, const char* keyUtf8);
    std::int32_t ReadInt(const char* keyUtf8) const;
    Text ReadText(const char* keyUtf8) const;

    void Status(const Text& status) const;
    /// Status text and the button caption back to "开启采集".
    void End(const Text& status) const;
    /// A run that cannot work ends before anything is fetched or written, saying why.
    RunOutcome Refuse(const Text& status) const;
    /// The end of a run that went through: "采集保存完毕", or a word that some file was not saved.
    RunOutcome Complete(const RunFiles& files) const;
    void Progress(std::int64_t done, std::int64_t total) const;
    /// The run's tally, kept whether or not the caller asked for it.
    RunSummary& Summary() const { return *summary_; }

private:
    RunView* view_;
    RunSummary ownSummary_;
    RunSummary* summary_;
};

/// The keys added after the first version, read once after the others.
struct RunOptions {
    Text firstPageUrl;        // [第一页网址]: page step 1's address when not empty
    PageTaker::Options taking; // [网页编码], [重试次数], [同时下载], [渲染页面], [滚动次数]
    FieldCleaning cleaning;    // [解码实体], [去除标签], [清理正文], [去除链接], [替换内容]
    bool skipCollected = false; // [不重复采集]
    FieldRules fields;          // [字段规则], [列表项规则]
    RequestRules requests;      // [请求头], [Cookie], [代理服务器], [每站间隔], [遵守robots]
    std::vector<Text> cleaningWarnings; // every word about a key that is ignored, said once at the start
};

/// Reads the rules file's further keys. Empty text when they can work, else the refusal status.
Text LoadRunOptions(const RunEnv& env, RunOptions& options, bool twoLevel);
/// The same keys read through ruleText (key in the code page; missing: empty), for a rules text
/// that is no file (the rule tester's); mode and delay as the caller loaded them.
Text LoadRunOptions(const std::function<Text(std::string_view key)>& ruleText, BrowseMode mode,
                    std::int32_t delaySeconds, RunOptions& options, bool twoLevel);
/// Empty when the rules file can be read; else the refusal status. A file that is not a regular
/// file is never opened (a FIFO would hang the start, /dev/zero would never end).
Text RulesFileProblem(const RulesFile& rules);
/// Empty when the rule can work (or is empty), whatever its kind; else label + why (a regular
/// expression's message and position, a selector's fault and where).
Text RuleProblem(const char* labelUtf8, const Text& rule);

/// The first reason the loaded rules cannot work, in the order a user would fix them; empty when
/// they can. listRule: null for a single-level run.
Text RefusalOf(const Text& folderName, const Text& optionsProblem, const Text* listRule, const Text& contentRule,
               const Text& urlPrefix, const RunOptions& options);

/// Makes the run's request settings (taking.site) for the list pages it will take; empty when
/// they can work, else the refusal status (a cookie line for another domain).
Text SetUpRequests(RunOptions& options, std::int32_t startPage, const Text& prefix, const Text& suffix);

/// The address of page step i: [第一页网址] for the first step when set.
Text ListPageAddress(const RunOptions& options, const Text& prefix, const Text& page, const Text& suffix,
                     std::int64_t step);

/// The list pages of a run in Direct mode, asked for ahead of the step that takes them.
class ListPagesAhead {
public:
    ListPagesAhead(const PageTaker& taker, const RunOptions& options, std::int32_t startPage, const Text& prefix,
                   const Text& suffix, std::int64_t count)
        : taker_(taker), options_(options), startPage_(startPage), prefix_(prefix), suffix_(suffix), count_(count) {}
    /// Asks for the steps up to step + the number of downloads at once.
    void AskFrom(std::int64_t step);

private:
    const PageTaker& taker_;
    const RunOptions& options_;
    std::int32_t startPage_;
    const Text& prefix_;
    const Text& suffix_;
    std::int64_t count_;
    std::int64_t asked_ = 0;
};
/// An item or picture address as captured on a page, made fetchable: character references
/// decoded, resolved against the page's base. Empty when there is nothing to fetch.
Text ItemAddress(const TakenPage& page, const Text& captured);

/// Counts the page and says when it failed ("当前页p下载失败(reason)") or was cut; false when it
/// cannot be used (no rule is applied to it, it is not saved).
bool ReportTaken(const RunEnv& env, const TakenPage& taken, const Text& page);
/// After a rule was applied: says when the engine gave up and kept only some matches.
void ReportGiveUp(const RunEnv& env, const RegexObject& matcher, const Text& page, int matches);


/// FindAll with the runs' defaults; the number of matches. An empty rule matches nothing (it would
/// otherwise match at every position of the page).
int ApplyRule(RegexObject& matcher, const Text& rule, const Text& subject);
/// Groups 1 .. 15 of match n (empty for groups that do not exist or did not take part).
std::vector<Text> MatchGroups(const RegexObject& matcher, int n);
/// Cleans the groups of one match as the rules ask (links in a body resolve against the page the
/// match was taken from). Empty when all went well, else the status saying what was kept.
Text CleanMatchCells(const RunOptions& options, std::vector<Text>& cells, const TakenPage& page);
/// Appends the rows of matches 1 .. count, each cleaned as the rules ask first (links in a body
/// resolve against the page the match was taken from). With a history (single-level runs), a row
/// collected before is skipped and a new one remembered.
void AppendMatchRows(const RunEnv& env, const RunOptions& options, const RegexObject& matcher, int count,
                     const TakenPage& page, RunHistory* history = nullptr);
/// The item addresses [二级页面规则] names on a list page, as captured (not yet resolved): group 1
/// of each match of a regular expression, or what a css:/xpath:/between: rule selects.
std::vector<Text> ListRuleCaptures(const RunEnv& env, RegexObject& matcher, const PageRule& rule, const Text& ruleText,
                                   const TakenPage& page, const Text& pageNumber);

/// Appends one row, cleaned as the rules ask (links resolve against page). With a history
/// (single-level runs), a row collected before is skipped and a new one remembered.
void AppendRow(const RunEnv& env, const RunOptions& options, std::vector<Text> cells, const TakenPage& page,
               RunHistory* history);

/// After a list page: remembers its items and says how many it skipped.
void EndHistoryPage(const RunEnv& env, RunHistory& history, const Text& page);

Text PageCountStatus(const Text& page, int count);
Text ContentMismatchStatus(const Text& page);
Text ListMismatchStatus(const Text& page);

} // namespace gleaner::detail
