#pragma once
// Every key of the rules file "采集配置.txt" with what a form needs to show it: its group, a label, a
// line of help, the kind of value it takes and its bounds. The keys are read elsewhere (the runs,
// the rule tester); this list only describes them.

#include <span>
#include <string_view>

namespace gleaner {

enum class RuleKeyKind {
    Text,    // one line of text
    Lines,   // several lines (one item a line)
    Number,  // a whole number within [low, high]
    Switch,  // "1" on, anything else off
    Mode,    // [模拟人工]: 0, 1 or 2
    Rule,    // a rule of any kind: regular expression, css:, xpath:, between:, 自动
    Fields,  // [字段规则]: "N=RULE" lines
    Columns, // column numbers 1-15 separated by commas
};

struct RuleKeyInfo {
    std::string_view key;   // UTF-8, as written between the brackets
    std::string_view group; // 列表页 / 内容页 / 字段 / 运行 / 保存 / 编码与清理 / 请求
    std::string_view label;
    std::string_view help;
    RuleKeyKind kind = RuleKeyKind::Text;
    int low = 0, high = 0;   // Number: the bounds a run keeps the value within
    bool automatic = false;  // Rule: "自动" is one of its choices
    std::string_view fallback = {}; // what a run takes when the key is missing or empty
};

/// Every key, grouped, in the order a form shows them.
std::span<const RuleKeyInfo> RuleKeys();
/// The groups in order.
std::span<const std::string_view> RuleKeyGroups();

} // namespace gleaner
