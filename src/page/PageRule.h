#pragma once
// PageRule: one rule applied to one page, whatever its kind. The kind is chosen by a prefix of the
// rule's value: "css:" a CSS selector, "xpath:" an XPath 1.0 expression, "between:START|END" the text
// between two markers, "auto:NAME" a part of the page found without rules (标题, 正文, 正文文本, 时间,
// 作者, 来源; 链接 the item links of a list page, 下一页 the next page's link); anything else is a
// regular expression, as rules always were. Selectors and auto: run
// on the page's parsed document (PageSubject parses it once, for every rule that asks). An object
// belongs to one thread; copies share the compiled expression.

#include "page/ParsedPage.h"
#include "text/Text.h"

#include <cstddef>
#include <memory>
#include <vector>

struct _xmlNode;

namespace gleaner {

enum class RuleKind { Regex, Css, Xpath, Between, Auto };

/// The kind a rule's value names, by its prefix.
RuleKind KindOf(const Text& rule);

class PageRule {
public:
    PageRule() = default;
    /// Reads rule (code page). False when it cannot work: problem then says why in words
    /// ("第3个字符：缺少 ]", a regular expression's message and position). An empty rule compiles
    /// and selects nothing.
    bool Compile(const Text& rule, Text& problem);

    RuleKind Kind() const { return kind_; }
    bool Empty() const { return !compiled_; }
    /// True for css: and xpath:, which select elements of the parsed page.
    bool SelectsElements() const { return kind_ == RuleKind::Css || kind_ == RuleKind::Xpath; }

    /// Every value the rule takes from the page, in document order. Elements give their whole text
    /// (white space made one blank, trimmed) or, with "::html", their inner HTML; attributes their
    /// value; text nodes their trimmed value, empty ones left out; an XPath giving a number, string
    /// or truth value its text. A regular expression gives group 1 of each match (the whole match
    /// when it has no group), between: its one text. scope: an element of page's parsed document
    /// that CSS is scoped to and XPath starts from (relative when it starts with "."); regular
    /// expressions and markers then look at that element's markup; auto: always looks at the whole
    /// page (an empty part gives nothing). most: values wanted at most.
    std::vector<Text> Values(const PageSubject& page, const _xmlNode* scope = nullptr,
                             std::size_t most = static_cast<std::size_t>(-1)) const;
    /// The first value of Values that is not empty; empty when there is none.
    Text FirstValue(const PageSubject& page, const _xmlNode* scope = nullptr) const;
    /// The item addresses the rule names: as Values, except that an element gives its href (or
    /// that of the first link inside it); an element without any gives nothing.
    std::vector<Text> Addresses(const PageSubject& page) const;
    /// The elements a css: or xpath: rule selects, in document order (none for the other kinds).
    std::vector<const _xmlNode*> Elements(const PageSubject& page) const;
    /// Every node a css: or xpath: rule selects (elements, attributes, text nodes), in document order.
    std::vector<const _xmlNode*> Nodes(const PageSubject& page, const _xmlNode* scope = nullptr) const;

    struct Compiled;

private:
    RuleKind kind_ = RuleKind::Regex;
    std::shared_ptr<const Compiled> compiled_;
};

} // namespace gleaner
