// [字段规则] and [列表项规则]: each column taken by its own rule, a row per content page, per list
// page, or per item of a list page.

#include "collect/FieldRules.h"

#include "collect/ResultList.h"

#include <algorithm>

namespace gleaner {

namespace {

// Prefix of every warning about one line of [字段规则], naming the line's number.
Text KeyLine(int line) { return "[字段规则] 第"_t + NumberText(line) + "行"_t; }

} // namespace

// rules is reset first, while warnings are only appended to. A rule that does not compile ends the
// load at once with the error, leaving rules with just the fields before it.
Text LoadFieldRules(const std::function<Text(std::string_view key)>& ruleText, bool twoLevel, FieldRules& rules,
                    std::vector<Text>& warnings) {
    rules = FieldRules{};
    const Text value = ruleText("字段规则"_t);
    const Text itemRule = Trim(ruleText("列表项规则"_t));
    int lineNumber = 0;
    // Indexed directly by column number; slot 0 is never used.
    std::vector<bool> taken(ResultList::ColumnCount, false);
    for (Text line : Split(value, "\n")) {
        ++lineNumber;
        // Strips the carriage return of CRLF text, so "3=css:p\r" reads like "3=css:p".
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (Trim(line).empty())
            continue;
        const std::size_t equals = line.find('=');
        if (equals == Text::npos) {
            warnings.push_back(KeyLine(lineNumber) + "缺少“=”，已忽略"_t);
            continue;
        }
        const Text number = Trim(line.substr(0, equals));
        const int column = TextToInt(number);
        // The number must be ASCII digits only, so "-1", "3a" and "" are rejected whatever
        // TextToInt returns for them.
        const bool digits = !number.empty() && std::all_of(number.begin(), number.end(),
                                                            [](char c) { return c >= '0' && c <= '9'; });
        if (!digits || column < 1 || column >= ResultList::ColumnCount) {
            warnings.push_back(KeyLine(lineNumber) + "的列号“"_t + number + "”不在 1 到 15 之间，已忽略"_t);
            continue;
        }
        // A repeated column keeps the first line's rule; each later one is warned of and dropped.
        if (taken[column]) {
            warnings.push_back(KeyLine(lineNumber) + "的第"_t + NumberText(column) + "列前面已有规则，已忽略"_t);
            continue;
        }
        FieldRules::Field field;
        field.column = column;
        field.line = lineNumber;
        field.rule = Trim(line.substr(equals + 1));
        if (field.rule.empty()) {
            warnings.push_back(KeyLine(lineNumber) + "的规则为空，已忽略"_t);
            continue;
        }
        Text problem;
        if (!field.compiled.Compile(field.rule, problem))
            return "字段规则第"_t + NumberText(lineNumber) + "行有误："_t + problem;
        // A column counts as taken only after its rule has compiled.
        taken[column] = true;
        rules.fields.push_back(std::move(field));
    }
    // The item rule is used only in a single-level run that has fields; in any other case it is
    // warned of and left empty.
    if (!itemRule.empty()) {
        if (twoLevel) {
            warnings.push_back("[列表项规则] 只用于单层采集，已忽略"_t);
        } else if (rules.fields.empty()) {
            warnings.push_back("[列表项规则] 要与 [字段规则] 一起用，已忽略"_t);
        } else {
            Text problem;
            // Only the css and xpath kinds select elements that can scope a row, so any other kind
            // is an error, not a warning.
            if (KindOf(itemRule) != RuleKind::Css && KindOf(itemRule) != RuleKind::Xpath)
                return "列表项规则有误：须以 css: 或 xpath: 开头"_t;
            if (!rules.items.Compile(itemRule, problem))
                return "列表项规则有误："_t + problem;
        }
    }
    // Warned once, after all lines are read, when at least one field was accepted.
    if (rules.Active() && !Trim(ruleText("内容页面规则"_t)).empty())
        warnings.push_back("已有 [字段规则]，[内容页面规则] 不再使用"_t);
    return {};
}

std::vector<Text> FieldRow(const FieldRules& rules, const PageSubject& page, const _xmlNode* scope,
                           std::vector<int>* emptyFields) {
    // Cells are indexed by column minus one; columns without a field stay empty.
    std::vector<Text> cells(ResultList::ColumnCount - 1);
    for (const FieldRules::Field& field : rules.fields) {
        cells[static_cast<std::size_t>(field.column - 1)] = field.compiled.FirstValue(page, scope);
        // Collects the source line of each field that produced nothing on this page or item.
        if (emptyFields && cells[static_cast<std::size_t>(field.column - 1)].empty())
            emptyFields->push_back(field.line);
    }
    return cells;
}

bool AllEmpty(const std::vector<Text>& cells) {
    return std::all_of(cells.begin(), cells.end(), [](const Text& c) { return c.empty(); });
}

std::vector<std::vector<Text>> FieldRows(const FieldRules& rules, const PageSubject& page) {
    std::vector<std::vector<Text>> rows;
    // Without an item rule the whole page is one row, dropped when every cell is empty.
    if (rules.items.Empty()) {
        if (std::vector<Text> row = FieldRow(rules, page); !AllEmpty(row))
            rows.push_back(std::move(row));
        return rows;
    }
    // Each matched element scopes every field, giving one row per element; rows with no value are
    // skipped.
    for (const _xmlNode* item : rules.items.Elements(page))
        if (std::vector<Text> row = FieldRow(rules, page, item); !AllEmpty(row))
            rows.push_back(std::move(row));
    return rows;
}

std::vector<std::vector<Text>> ValueRows(const PageRule& rule, const PageSubject& page) {
    std::vector<std::vector<Text>> rows;
    // Every value becomes its own row, with the value in column 1 and the other cells empty.
    for (Text& value : rule.Values(page)) {
        rows.emplace_back(ResultList::ColumnCount - 1);
        rows.back()[0] = std::move(value);
    }
    return rows;
}

} // namespace gleaner
