#pragma once
// The rule tester: a rules text, not yet saved, tried on the first list page as a run would take
// it, with the matches shown and what went wrong said in words. It writes no row and no file.

#include "text/Text.h"

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace gleaner {

/// At most this many matches of a page are shown, and this much of a cell (about 4,000 Chinese
/// characters): a rule that matches every character of a large page stays quick to show.
constexpr std::size_t kTestShownRows = 1000;
constexpr std::size_t kTestShownCellBytes = 8000;

/// The matches of a rule on one page, as shown.
struct RuleTestTable {
    int columns = 0;                     // one per group (at most the 15 a row holds)
    bool wholeMatch = false;             // the rule has no group: the one column is the whole match
    bool rowColumns = false;             // cells are columns of a row (fields, selected values), not groups
    std::vector<std::vector<Text>> rows; // at most kTestShownRows, cells cut at kTestShownCellBytes
    int matches = 0;                     // every match found, also those not shown
    bool cellsCut = false;               // some cell was longer than is shown
};

struct RuleTestPage {
    Text address;        // the address taken; empty when no page was asked for
    std::string charset; // as decoded ("UTF-8", "GB18030"; empty for 原样)
    bool taken = false;  // downloaded and usable
    RuleTestTable table;
};

struct RuleTestReport {
    bool twoLevel = false;    // [采集二级页面] 1: the list rule, then the first item's content page
    RuleTestPage listPage;    // the first list page and the list rule's (two-level) or content rule's matches
    RuleTestPage contentPage; // two-level: the first item's content page and the content rule's matches
    Text problem;             // empty when the rule matched; else what went wrong, in words
    std::vector<Text> notes;  // what to know besides: a cut page, a partial match set, unusable keys

    explicit operator bool() const { return problem.empty(); }
    /// One line: the problem, or what matched ("测试完成：列表页匹配3条，第一个内容页匹配1条").
    Text Summary() const;
};

/// Tests a rules text (code page, the tagged keys of "采集配置.txt"): takes the first list page
/// ([第一页网址], or [采集网址前面] + [起始页] + [采集网址结尾]) with [网页编码], as a plain download
/// whatever [模拟人工] says and with one retry at most, applies the list rule ([采集二级页面] 1) or
/// the content rule and, for a two-level rule, takes the first item's content page and applies the
/// content rule there, its cells cleaned as the rules ask. programDir: the program folder the run
/// would work in. cancelled, when given, ends a download in progress (within a second).
RuleTestReport TestRules(const Text& rulesText, const std::string& programDir,
                         const std::function<bool()>& cancelled = {});

} // namespace gleaner
