// The rule tester: one list page (and, two-level, one content page) taken and matched through the
// runs' own steps, so what it shows is what a run would collect.

#include "collect/RuleTester.h"

#include "collect/RunSteps.h"
#include "config/TaggedText.h"
#include "http/ScopedCancel.h"

#include <algorithm>

namespace gleaner {

using namespace detail;

namespace {

// Shortens a cell for display; cut is only ever set, never cleared, so one flag covers a whole
// table.
Text ShownCell(const Text& cell, bool& cut) {
    if (cell.size() <= kTestShownCellBytes)
        return cell;
    cut = true;
    return Left(cell, static_cast<int>(kTestShownCellBytes)) + "……"_t;
}

// The shown rows of matches 1 .. count; clean, when given, is applied to each row's groups first
// (a status it returns becomes a note once).
RuleTestTable MatchTable(const RegexObject& matcher, int count, const std::function<Text(std::vector<Text>&)>& clean,
                         std::vector<Text>& notes) {
    RuleTestTable table;
    table.matches = count;
    // Groups beyond kCleanedColumns are not shown; with no groups at all, the table falls back to
    // one column of whole matches.
    const int groups = std::min(matcher.SubMatchCount(), kCleanedColumns);
    table.wholeMatch = count > 0 && groups == 0;
    table.columns = table.wholeMatch ? 1 : groups;
    const int shown = std::min(count, static_cast<int>(kTestShownRows));
    table.rows.reserve(static_cast<std::size_t>(shown));
    Text cleaningProblem;
    // Match numbers are 1-based, as GetMatch and MatchGroups take them; only the first
    // kTestShownRows rows are built.
    for (int n = 1; n <= shown; ++n) {
        std::vector<Text> cells;
        if (table.wholeMatch) {
            cells.push_back(matcher.GetMatch(n));
        } else {
            cells = MatchGroups(matcher, n);
            if (clean) {
                // Only the first cleaning problem is kept, prefixed by the match number it came
                // from.
                if (Text problem = clean(cells); !problem.empty() && cleaningProblem.empty())
                    cleaningProblem = "第"_t + NumberText(n) + "条："_t + problem;
            }
            // Pads or trims to the group count whatever clean did to the row, so every row has
            // table.columns cells.
            cells.resize(static_cast<std::size_t>(groups));
        }
        for (Text& cell : cells)
            cell = ShownCell(cell, table.cellsCut);
        table.rows.push_back(std::move(cells));
    }
    if (!cleaningProblem.empty())
        notes.push_back(cleaningProblem);
    if (count > shown)
        notes.push_back("共"_t + NumberText(count) + "条，只显示前"_t + NumberText(shown) + "条"_t);
    if (table.cellsCut)
        notes.push_back("有的内容过长，只显示开头"_t);
    if (table.wholeMatch)
        notes.push_back("规则没有括号分组：采集时各列为空，表中是整个匹配"_t);
    return table;
}

// A rule that does not compile, with the engine's message and position, or an empty one.
Text RuleTextProblem(const char* labelUtf8, const Text& rule) {
    // An empty rule gets its own message instead of a compile attempt.
    if (rule.empty())
        return FromUtf8(labelUtf8) + "为空"_t;
    return RuleProblem((std::string(labelUtf8) + "有误：").c_str(), rule);
}

// Takes the page into `into`; the problem in words when it cannot be used.
Text TakePage(const PageTaker& taker, const Text& address, const char* whatUtf8, RuleTestPage& into, TakenPage& page,
              std::vector<Text>& notes) {
    into.address = address;
    page = taker.Download(address);
    // Tested before the general failure, so a robots refusal keeps its own message when both
    // apply.
    if (page.robotsDenied)
        return FromUtf8(whatUtf8) + "被robots.txt禁止"_t;
    if (!page)
        return FromUtf8(whatUtf8) + "下载失败("_t + page.failure + ")"_t;
    // taken and charset are set only for a usable page.
    into.taken = true;
    into.charset = page.charset;
    if (page.truncated)
        notes.push_back(FromUtf8(whatUtf8) + "页面过大，已截断"_t);
    return {};
}

// Applies the rule; the problem in words when nothing matched.
int Match(RegexObject& matcher, const Text& rule, const TakenPage& page, const char* ruleUtf8, const char* pageUtf8,
          Text& problem, std::vector<Text>& notes) {
    const int count = ApplyRule(matcher, rule, page.text);
    const Text label = FromUtf8(ruleUtf8);
    // Zero with an engine message means matching failed; zero without one means no match; a
    // partial count from a rule the engine gave up on is kept and only noted.
    if (count == 0 && !matcher.ErrorText().empty())
        problem = label + "未能匹配("_t + matcher.ErrorText() + ")"_t;
    else if (count == 0)
        problem = label + "在"_t + FromUtf8(pageUtf8) + "上没有匹配"_t;
    else if (matcher.GaveUp())
        notes.push_back(label + "过于复杂，只取到"_t + NumberText(count) + "条("_t + matcher.ErrorText() + ")"_t);
    return count;
}

// The rows fields gave, shown up to the last column a field names; clean as in MatchTable.
RuleTestTable FieldTable(const FieldRules& fields, std::vector<std::vector<Text>> rows,
                         const std::function<Text(std::vector<Text>&)>& clean, std::vector<Text>& notes) {
    RuleTestTable table;
    table.matches = static_cast<int>(rows.size());
    table.rowColumns = true;
    // The width reaches the highest column any field names; e.g. fields for columns 2 and 5 give 5
    // columns.
    for (const FieldRules::Field& f : fields.fields)
        table.columns = std::max(table.columns, f.column);
    Text cleaningProblem;
    for (std::size_t n = 0; n < rows.size() && n < kTestShownRows; ++n) {
        std::vector<Text>& cells = rows[n];
        // clean is called unconditionally here, so callers with nothing to clean pass a lambda
        // returning empty Text.
        if (Text problem = clean(cells); !problem.empty() && cleaningProblem.empty())
            cleaningProblem = "第"_t + NumberText(static_cast<long long>(n + 1)) + "条："_t + problem;
        cells.resize(static_cast<std::size_t>(table.columns));
        for (Text& cell : cells)
            cell = ShownCell(cell, table.cellsCut);
        table.rows.push_back(std::move(cells));
    }
    if (!cleaningProblem.empty())
        notes.push_back(cleaningProblem);
    // Compares with all rows, not the shown ones, so the note appears only when some were left
    // out.
    if (rows.size() > kTestShownRows)
        notes.push_back("共"_t + NumberText(static_cast<long long>(rows.size())) + "条，只显示前"_t +
                        NumberText(static_cast<long long>(kTestShownRows)) + "条"_t);
    if (table.cellsCut)
        notes.push_back("有的内容过长，只显示开头"_t);
    return table;
}

// Says which fields gave nothing on the page (or on its first item).
void NoteEmptyFields(const FieldRules& fields, const PageSubject& page, const char* pageUtf8, std::vector<Text>& notes) {
    // A null scope means the fields are tested on the whole page; with an items rule, on its first
    // item only.
    const _xmlNode* scope = nullptr;
    if (!fields.items.Empty()) {
        const auto items = fields.items.Elements(page);
        if (items.empty()) {
            notes.push_back("列表项规则在"_t + FromUtf8(pageUtf8) + "上没有选到元素"_t);
            return;
        }
        scope = items.front();
    }
    std::vector<int> empty;
    // FieldRow is run only for its list of field lines that gave nothing; its row is discarded.
    FieldRow(fields, page, scope, &empty);
    for (int line : empty)
        notes.push_back("字段规则第"_t + NumberText(line) + "行在"_t + FromUtf8(pageUtf8) +
                        (scope ? "的第一项"_t : Text()) + "上没有取到内容"_t);
}

// The fields of a page as a run takes them; the problem in words when no row came out.
RuleTestTable TestFields(const RunOptions& options, const TakenPage& page, const char* pageUtf8,
                         const std::function<Text(std::vector<Text>&)>& clean, Text& problem,
                         std::vector<Text>& notes) {
    // The page is parsed once and shared by the notes and the rows.
    const PageSubject subject(page.text);
    NoteEmptyFields(options.fields, subject, pageUtf8, notes);
    std::vector<std::vector<Text>> rows = FieldRows(options.fields, subject);
    // No rows is a problem, yet the empty table is still returned.
    if (rows.empty())
        problem = "字段规则在"_t + FromUtf8(pageUtf8) + "上没有取到内容"_t;
    return FieldTable(options.fields, std::move(rows), clean, notes);
}

} // namespace

Text RuleTestReport::Summary() const {
    // A problem replaces the counts; the content page count appears only in two-level mode.
    if (!problem.empty())
        return problem;
    Text summary = "测试完成：列表页匹配"_t + NumberText(listPage.table.matches) + "条"_t;
    if (twoLevel)
        summary += "，第一个内容页匹配"_t + NumberText(contentPage.table.matches) + "条"_t;
    return summary;
}

// Checks the rule settings in the order a run needs them and stops at the first problem, with
// report.problem set. It then takes the first list page and, in two-level mode, the first content
// page that page leads to.
RuleTestReport TestRules(const Text& rulesText, const std::string& programDir, const std::function<bool()>& cancelled) {
    RuleTestReport report;
    const auto key = [&rulesText](std::string_view name) { return TaggedField(rulesText, name); };
    // Two-level only when the field reads exactly 1; any other number means single-level.
    report.twoLevel = TextToInt(key("采集二级页面"_t)) == 1;
    const std::int32_t startPage = TextToInt(key("起始页"_t));
    const std::int32_t endPage = TextToInt(key("结束页"_t));
    const Text urlSuffix = key("采集网址结尾"_t);
    const Text urlPrefix = key("采集网址前面"_t);
    const Text listRule = key("二级页面规则"_t);
    const Text contentRule = key("内容页面规则"_t);

    // One page, at once: no browser, no delay, no downloads ahead, one retry at most.
    RunOptions options;
    if (Text problem = LoadRunOptions(key, BrowseMode::Direct, 0, options, report.twoLevel); !problem.empty()) {
        report.problem = std::move(problem);
        return report;
    }
    // Retries are capped at one, never raised; a setting of 0 keeps 0.
    options.taking.retries = std::min(options.taking.retries, 1);
    options.taking.downloadsAtOnce = 1;

    if (report.twoLevel) {
        if (Text problem = RuleTextProblem("二级页面规则", listRule); !problem.empty()) {
            report.problem = std::move(problem);
            return report;
        }
    }
    // With field rules active the content rule is not used, so only then may it be empty or wrong.
    const bool fields = options.fields.Active();
    if (Text problem = fields ? Text() : RuleTextProblem("内容页面规则", contentRule); !problem.empty()) {
        report.problem = std::move(problem);
        return report;
    }
    // Either a URL prefix or a first page URL must be given for there to be a list page to take.
    if (urlPrefix.empty() && options.firstPageUrl.empty()) {
        report.problem = "采集网址为空"_t;
        return report;
    }
    if (Text problem = SetUpRequests(options, startPage, urlPrefix, urlSuffix); !problem.empty()) {
        report.problem = std::move(problem);
        return report;
    }
    report.notes = options.cleaningWarnings;
    // Only a note: the test still takes the first list page.
    if (PageStepCount(startPage, endPage) < 1)
        report.notes.push_back("结束页不大于起始页：采集时不会取任何一页"_t);

    RunContext context;
    context.programDir = programDir;
    CollectionSettings settings; // its own: a stop of a run does not end the test, nor the reverse
    const PageTaker taker(context, settings, ProcessPageAutomation(), options.taking);
    // Lives until return, so both page downloads see the caller's cancel; a null callback becomes
    // one that never cancels.
    const ScopedCancel cancel(cancelled ? cancelled : [] { return false; });

    TakenPage listPage;
    const Text firstAddress = ListPageAddress(options, urlPrefix, NumberText(startPage), urlSuffix, 1);
    if (Text problem = TakePage(taker, firstAddress, "列表页", report.listPage, listPage, report.notes);
        !problem.empty()) {
        report.problem = std::move(problem);
        return report;
    }

    // Each closure holds references to options and the page, so it is used only while that page is
    // alive, within the same branch.
    const auto cleanCells = [&options](const TakenPage& page) {
        return [&options, &page](std::vector<Text>& cells) { return CleanMatchCells(options, cells, page); };
    };
    RegexObject listMatcher;
    // Single-level: the content rule or the fields run straight on the list page, and the test
    // ends there.
    if (!report.twoLevel) {
        if (fields) {
            report.listPage.table =
                TestFields(options, listPage, "列表页", cleanCells(listPage), report.problem, report.notes);
            return report;
        }
        const int count =
            Match(listMatcher, contentRule, listPage, "内容页面规则", "列表页", report.problem, report.notes);
        report.listPage.table = MatchTable(listMatcher, count, cleanCells(listPage), report.notes);
        return report;
    }

    Text captured;
    PageRule listSelector;
    Text unused;
    // Compile's message is ignored; Kind alone picks between the regex path and the selector path
    // below.
    listSelector.Compile(listRule, unused);
    if (listSelector.Kind() == RuleKind::Regex) {
        const int items =
            Match(listMatcher, listRule, listPage, "二级页面规则", "列表页", report.problem, report.notes);
        // The list table is shown uncleaned; its first group feeds the content page address.
        report.listPage.table = MatchTable(listMatcher, items, {}, report.notes);
        if (items == 0)
            return report;
        // Group 1 of match 1 is taken as the content page's address.
        captured = listMatcher.GetSubMatch(1, 1);
    } else {
        std::vector<Text> addresses = listSelector.Addresses(PageSubject(listPage.text));
        std::vector<std::vector<Text>> rows;
        for (Text& a : addresses)
            rows.push_back({std::move(a)});
        FieldRules oneColumn;
        oneColumn.fields.push_back({1, 0, {}, {}});
        // The no-op cleaner is passed because FieldTable always calls clean.
        report.listPage.table = FieldTable(oneColumn, std::move(rows), [](std::vector<Text>&) { return Text(); },
                                           report.notes);
        if (report.listPage.table.matches == 0) {
            report.problem = "二级页面规则在列表页上没有选到网址"_t;
            return report;
        }
        // The first selected address is the one tested.
        captured = report.listPage.table.rows.front().front();
    }
    // An empty result means the captured text gives no address to download; the message tells an
    // empty group from an unusable one, which Left shortens to 200.
    const Text itemAddress = ItemAddress(listPage, captured);
    if (itemAddress.empty()) {
        report.problem =
            captured.empty() ? "第1条的第1组为空，没有内容页网址"_t : "第1条的网址无法下载："_t + Left(captured, 200);
        return report;
    }
    TakenPage contentPage;
    if (Text problem = TakePage(taker, itemAddress, "内容页", report.contentPage, contentPage, report.notes);
        !problem.empty()) {
        report.problem = std::move(problem);
        return report;
    }
    // The content page follows the same steps as the single-level path, now on the content page.
    if (fields) {
        report.contentPage.table =
            TestFields(options, contentPage, "内容页", cleanCells(contentPage), report.problem, report.notes);
        return report;
    }
    RegexObject contentMatcher;
    const int count =
        Match(contentMatcher, contentRule, contentPage, "内容页面规则", "内容页", report.problem, report.notes);
    report.contentPage.table = MatchTable(contentMatcher, count, cleanCells(contentPage), report.notes);
    return report;
}

} // namespace gleaner
