#pragma once
// [字段规则] (one "N=RULE" line a column, RULE of any kind) and [列表项规则] (the elements of a list
// page that are one row each): each column taken by its own rule.

#include "page/PageRule.h"
#include "text/Text.h"

#include <functional>
#include <string_view>
#include <vector>

struct _xmlNode;

namespace gleaner {

struct FieldRules {
    struct Field {
        int column = 0; // 1 .. 15
        int line = 0;   // of the key's value, for what is said about it
        Text rule;
        PageRule compiled;
    };
    std::vector<Field> fields; // in the order written
    PageRule items;            // [列表项规则]; empty when not given (or in a two-level run)
    bool Active() const { return !fields.empty(); }
};

/// Reads [字段规则] and [列表项规则] (a single-level run's only) through ruleText (key in the code
/// page; missing: empty). Lines that cannot be read are warned of and left out; empty text when
/// the rules can work, else why not ("字段规则第N行有误：..."). Says once that [内容页面规则] is not
/// used when fields are given.
Text LoadFieldRules(const std::function<Text(std::string_view key)>& ruleText, bool twoLevel, FieldRules& rules,
                    std::vector<Text>& warnings);

/// The row a page (or, scope given, one item of it) gives: 15 cells, column N field N's first value
/// that is not empty, empty when there is none. emptyFields, when given, gets the lines of the
/// fields that gave nothing.
std::vector<Text> FieldRow(const FieldRules& rules, const PageSubject& page, const _xmlNode* scope = nullptr,
                           std::vector<int>* emptyFields = nullptr);
bool AllEmpty(const std::vector<Text>& cells);
/// The rows of a list page in a single-level run: one per [列表项规则] item, or one for the page
/// without it; rows without any value are left out.
std::vector<std::vector<Text>> FieldRows(const FieldRules& rules, const PageSubject& page);

/// The rows of a [内容页面规则] of a selector kind (css:, xpath:, between:): each value one row,
/// in column 1.
std::vector<std::vector<Text>> ValueRows(const PageRule& rule, const PageSubject& page);

} // namespace gleaner
