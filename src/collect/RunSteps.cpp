// The steps both collection runs share.

#include "collect/RunSteps.h"

#include "collect/RenderedPage.h"
#include "config/SettingsFile.h"
#include "config/TaggedText.h"
#include "http/UrlResolve.h"
#include "text/CharacterReferences.h"

#include <algorithm>
#include <chrono>
#include <optional>
#include <thread>

namespace gleaner {

// Sleeps until the given time has passed on the steady clock, in slices of at most 50 ms; zero or
// a negative value returns at once. Example: 120 ms sleeps about 50, 50, then 20.
void WaitPumping(std::int64_t milliseconds) {
    if (milliseconds <= 0)
        return;
    using namespace std::chrono;
    const auto deadline = steady_clock::now() + std::chrono::milliseconds(milliseconds);
    for (;;) {
        const auto now = steady_clock::now();
        if (now >= deadline)
            return;
        std::this_thread::sleep_for(std::min<steady_clock::duration>(deadline - now, std::chrono::milliseconds(50)));
    }
}

namespace detail {

// [模拟人工] 1 is ViaBrowser and 2 is ClickNext; any other value, including 0, a negative or an
// unknown number, is Direct.
BrowseMode ModeOf(std::int32_t value) {
    if (value == 1)
        return BrowseMode::ViaBrowser;
    if (value == 2)
        return BrowseMode::ClickNext;
    return BrowseMode::Direct;
}

// Each piece the context leaves null falls back to the process-wide one (settings, automation,
// clock), and with no summary asked for the run tallies into its own. The summary is reset here,
// so every run's tally starts from zero.
RunEnv::RunEnv(const RunContext& c)
    : context(c), settings(c.settings ? *c.settings : ProcessSettings()),
      automation(c.automation ? *c.automation : ProcessPageAutomation()),
      clock(c.clock ? *c.clock : CurrentClock()), rules(c.programDir), view_(c.view),
      summary_(c.summary ? c.summary : &ownSummary_) {
    *summary_ = RunSummary{};
}

// One read of the key: the value goes into loaded for this run and into the shared settings
// record. LoadRunOptions later takes browse mode and delay from loaded, not from the shared
// record, which another run may change.
std::int32_t RunEnv::LoadInt(std::int32_t CollectionValues::*field, const char* keyUtf8) {
    const std::int32_t value = ReadInt(keyUtf8);
    loaded.*field = value;
    settings.Modify([&](CollectionValues& v) { v.*field = value; });
    return value;
}

Text RunEnv::LoadText(Text CollectionValues::*field, const char* keyUtf8) {
    const Text value = ReadText(keyUtf8);
    loaded.*field = value;
    settings.Modify([&](CollectionValues& v) { v.*field = value; });
    return value;
}

// Keys are passed as UTF-8 and converted before the rules file is read.
std::int32_t RunEnv::ReadInt(const char* keyUtf8) const { return rules.ReadRuleInt(FromUtf8(keyUtf8)); }
Text RunEnv::ReadText(const char* keyUtf8) const { return rules.ReadRuleText(FromUtf8(keyUtf8)); }

// With no view, status, end, progress and completion calls show nothing.
void RunEnv::Status(const Text& status) const {
    if (view_)
        view_->SetStatus(status);
}

void RunEnv::End(const Text& status) const {
    Status(status);
    if (view_)
        view_->SetButtonCaption("开启采集"_t);
}

RunOutcome RunEnv::Refuse(const Text& status) const {
    End(status);
    return RunOutcome::Refused;
}

// The backup is ended first; the count of failed saves then goes into the summary and picks the
// closing status, zero giving "采集保存完毕".
RunOutcome RunEnv::Complete(const RunFiles& files) const {
    files.EndBackup();
    summary_->filesNotSaved = files.FailedSaves();
    End(files.FailedSaves() == 0 ? "采集保存完毕"_t : "采集完毕，但有文件未能保存"_t);
    if (view_)
        view_->RunCompleted();
    return RunOutcome::Completed;
}

void RunEnv::Progress(std::int64_t done, std::int64_t total) const {
    if (view_)
        view_->SetProgress(done, total);
}

Text RulesFileProblem(const RulesFile& rules) { return SettingsFileProblem(rules.Path()); }

// Compiles the rule only to test it; the compiled rule is dropped and only the problem text is
// kept.
Text RuleProblem(const char* labelUtf8, const Text& rule) {
    PageRule compiled;
    Text problem;
    if (compiled.Compile(rule, problem))
        return {};
    return FromUtf8(labelUtf8) + problem;
}

// The file-backed form reads each key through the rules file and passes the mode and delay this
// run loaded.
Text LoadRunOptions(const RunEnv& env, RunOptions& options, bool twoLevel) {
    return LoadRunOptions([&env](std::string_view key) { return env.rules.ReadRuleText(key); },
                          ModeOf(env.loaded.BrowseMode), env.loaded.DelaySeconds, options, twoLevel);
}

Text LoadRunOptions(const std::function<Text(std::string_view key)>& ruleText, BrowseMode mode,
                    std::int32_t delaySeconds, RunOptions& options, bool twoLevel) {
    // Retries: missing gives 2, otherwise clamped to 0..10, so "25" gives 10. Downloads at once:
    // missing gives 8, otherwise clamped to 1..32.
    options.firstPageUrl = Trim(ruleText("第一页网址"_t));
    const Text charset = Trim(ruleText("网页编码"_t));
    const std::optional<CharsetChoice> choice = ParseCharsetChoice(charset);
    if (!choice)
        return "网页编码不支持："_t + charset;
    options.taking.charset = *choice;
    // Missing: the default; a few tries at most, whatever the file says.
    const Text retries = Trim(ruleText("重试次数"_t));
    options.taking.retries = retries.empty() ? 2 : std::clamp(TextToInt(retries), 0, 10);
    const Text atOnce = Trim(ruleText("同时下载"_t));
    options.taking.downloadsAtOnce = atOnce.empty() ? 8 : std::clamp(TextToInt(atOnce), 1, 32);
    options.skipCollected = TextToInt(ruleText("不重复采集"_t)) == 1;
    options.cleaning = ParseFieldCleaning(ruleText, options.cleaningWarnings);
    // The resolve hook lets cleaning turn captured links into addresses relative to a page base.
    options.cleaning.resolve = [](std::string_view base, const Text& captured) {
        return ResolveAddress(base, captured);
    };
    // A request-rules problem returns here, before render, scrolls and field rules are read, so
    // those options stay unset.
    if (Text problem = ReadRequestRules(ruleText, options.requests); !problem.empty())
        return problem;
    options.taking.render = TextToInt(ruleText("渲染页面"_t)) == 1;
    options.taking.scrolls = std::clamp(TextToInt(ruleText("滚动次数"_t)), 0, kMostScrolls);
    // The browse modes take one page at a time, and a delay is the user's politeness toward the site.
    if (mode != BrowseMode::Direct || delaySeconds > 0)
        options.taking.downloadsAtOnce = 1;
    // The field rules' problem, when there is one, is the function's result.
    return LoadFieldRules(ruleText, twoLevel, options.fields, options.cleaningWarnings);
}

// Checks run in a fixed order and the first failure is returned: folder name, options, list rule
// (two-level runs only), content rule, then an address. An empty prefix passes when [第一页网址] is
// set.
Text RefusalOf(const Text& folderName, const Text& optionsProblem, const Text* listRule, const Text& contentRule,
               const Text& urlPrefix, const RunOptions& options) {
    if (!IsSafeFolderName(folderName))
        return "目录名不合法，采集已停止"_t;
    if (!optionsProblem.empty())
        return optionsProblem;
    if (listRule)
        if (Text problem = RuleProblem("二级页面规则有误：", *listRule); !problem.empty())
            return problem;
    if (Text problem = RuleProblem("内容页面规则有误：", contentRule); !problem.empty())
        return problem;
    if (urlPrefix.empty() && options.firstPageUrl.empty())
        return "采集网址为空"_t;
    return {};
}

// taking.site is cleared first, so rules without request settings leave the plain requests. The
// cookie hosts are checked against both the first step's address and prefix + start page + suffix,
// which differ when [第一页网址] is set.
Text SetUpRequests(RunOptions& options, std::int32_t startPage, const Text& prefix, const Text& suffix) {
    options.taking.site.reset();
    if (options.requests.Empty())
        return {}; // the program's plain requests, byte for byte
    std::vector<std::string> cookieHosts;
    const std::vector<Text> listAddresses{ListPageAddress(options, prefix, NumberText(startPage), suffix, 1),
                                          prefix + NumberText(startPage) + suffix};
    if (Text problem = CookieHostsFor(options.requests, listAddresses, cookieHosts); !problem.empty())
        return problem;
    options.taking.site = std::make_shared<SiteRequests>(options.requests, std::move(cookieHosts));
    return {};
}

// Example: prefix "p", page "3", suffix ".html" at step 2 gives "p3.html". At step 1 with [第一页网址]
// set, that address is used instead.
Text ListPageAddress(const RunOptions& options, const Text& prefix, const Text& page, const Text& suffix,
                     std::int64_t step) {
    if (step == 1 && !options.firstPageUrl.empty())
        return options.firstPageUrl;
    return prefix + page + suffix;
}

// asked_ holds the highest step already requested, so each step is asked for once. Example: count
// 10, downloads at once 8. Step 1 asks for 1..9, step 2 asks only for 10, and later steps ask for
// nothing. Does nothing when the taker does not fetch ahead.
void ListPagesAhead::AskFrom(std::int64_t step) {
    if (!taker_.FetchesAhead())
        return;
    const std::int64_t through = std::min(count_, step + options_.taking.downloadsAtOnce);
    for (asked_ = std::max(asked_, step - 1); asked_ < through;) {
        ++asked_;
        taker_.Ahead(ListPageAddress(options_, prefix_, PageNumberText(startPage_, asked_), suffix_, asked_),
                     DownloadsAhead::Lane::Later);
    }
}

// Character references are decoded before the address is resolved against the page's base, with
// the page's charset.
Text ItemAddress(const TakenPage& page, const Text& captured) {
    return ResolveAddress(page.base, DecodeCharacterReferences(captured), page.charset);
}

// A page denied by robots.txt is counted neither as taken nor as failed. A truncated or unfinished
// page still counts as taken and is used.
bool ReportTaken(const RunEnv& env, const TakenPage& taken, const Text& page) {
    if (taken.robotsDenied) {
        env.Status("当前页"_t + page + "被robots.txt禁止"_t);
        return false;
    }
    if (!taken) {
        ++env.Summary().pagesFailed;
        env.Status("当前页"_t + page + "下载失败("_t + taken.failure + ")"_t);
        return false;
    }
    ++env.Summary().pagesTaken;
    if (taken.truncated)
        env.Status("当前页"_t + page + "页面过大，已截断"_t);
    if (taken.unfinished)
        env.Status("当前页"_t + page + "未加载完毕，已取当前所见"_t);
    return true;
}

void ReportGiveUp(const RunEnv& env, const RegexObject& matcher, const Text& page, int matches) {
    if (matcher.GaveUp())
        env.Status("当前页"_t + page + "正则过于复杂，只取到"_t + NumberText(matches) + "条"_t);
}

// An empty rule returns 0 without running the matcher.
int ApplyRule(RegexObject& matcher, const Text& rule, const Text& subject) {
    if (rule.empty())
        return 0;
    matcher.FindAll(rule, subject);
    return matcher.MatchCount();
}

// Matches are numbered from 1, as the callers loop. There is always one cell per group 1 ..
// ColumnCount-1; group 0, the whole match, is left out.
std::vector<Text> MatchGroups(const RegexObject& matcher, int n) {
    std::vector<Text> groups;
    groups.reserve(ResultList::ColumnCount - 1);
    for (int c = 1; c < ResultList::ColumnCount; ++c)
        groups.push_back(matcher.GetSubMatch(n, c));
    return groups;
}

// With no cleaning asked for, the cells stay as they are and there is no status.
Text CleanMatchCells(const RunOptions& options, std::vector<Text>& cells, const TakenPage& page) {
    if (options.cleaning.Empty())
        return {};
    return RowCleaningStatus(ProcessRow(options.cleaning, cells, page.base));
}

// Cleaning runs before the fingerprint, so two matches that differ only in what cleaning removes
// count as the same item. A skipped row is neither appended nor counted in the summary's rows.
void AppendRow(const RunEnv& env, const RunOptions& options, std::vector<Text> cells, const TakenPage& page,
               RunHistory* history) {
    if (const Text problem = CleanMatchCells(options, cells, page); !problem.empty())
        env.Status(problem);
    if (history && history->Enabled()) {
        const Text key = RowFingerprint(cells);
        if (history->Seen(key)) {
            history->Skipped();
            return;
        }
        history->Collected(key);
    }
    env.context.results->AppendResultRow(cells);
    ++env.Summary().rows;
}

// A regular expression gives group 1 of matches 1 .. items; any other kind goes through
// rule.Addresses on the page text.
std::vector<Text> ListRuleCaptures(const RunEnv& env, RegexObject& matcher, const PageRule& rule, const Text& ruleText,
                                   const TakenPage& page, const Text& pageNumber) {
    std::vector<Text> captures;
    if (rule.Kind() == RuleKind::Regex) {
        const int items = ApplyRule(matcher, ruleText, page.text);
        ReportGiveUp(env, matcher, pageNumber, items);
        captures.reserve(static_cast<std::size_t>(items));
        for (int j = 1; j <= items; ++j)
            captures.push_back(matcher.GetSubMatch(j, 1));
        return captures;
    }
    return rule.Addresses(PageSubject(page.text));
}

void AppendMatchRows(const RunEnv& env, const RunOptions& options, const RegexObject& matcher, int count,
                     const TakenPage& page, RunHistory* history) {
    for (int n = 1; n <= count; ++n)
        AppendRow(env, options, MatchGroups(matcher, n), page, history);
}

// EndPage also stores the page's pending items; a status is shown only when the page skipped at
// least one.
void EndHistoryPage(const RunEnv& env, RunHistory& history, const Text& page) {
    if (const int skipped = history.EndPage(); skipped > 0)
        env.Status("当前页"_t + page + "跳过已采集"_t + NumberText(skipped) + "条"_t);
}

// Example: page "3" with 12 matches gives "当前页3采集内容数量12".
Text PageCountStatus(const Text& page, int count) {
    return "当前页"_t + page + "采集内容数量"_t + NumberText(count);
}
Text ContentMismatchStatus(const Text& page) { return "当前页"_t + page + "正则内容页匹配错误,请重新匹配"_t; }
Text ListMismatchStatus(const Text& page) { return "当前页"_t + page + "正则列表页匹配错误,请重新匹配"_t; }

} // namespace detail
} // namespace gleaner
