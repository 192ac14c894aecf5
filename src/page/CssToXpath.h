#pragma once
// CSS selectors (Selectors Level 3 as cssselect covers them) translated to XPath 1.0 the way
// cssselect's translator for HTML does it, with parsel's pseudo-elements: "::text" selects the
// element's own text nodes, "::attr(NAME)" its attribute; "::html" (ours) asks for the element's
// inner HTML. Selectors and XPath are UTF-8.

#include <string>
#include <string_view>
#include <vector>

namespace gleaner {

struct CssXpath {
    std::string xpath;      // relative to the context node's subtree ("descendant-or-self::...")
    bool innerHtml = false; // every selector of the group ended in "::html"
    /// The same selection, selector by selector, as XPath steps each taken from every node the step
    /// before gave ("descendant-or-self::div", "descendant::p", "text()"). libxml2 merges what one
    /// step gives from many nodes by comparing each new node with every one it has, which makes
    /// "li a" over 100,000 items take minutes; a caller walking the steps can merge in a hash set.
    std::vector<std::vector<std::string>> steps;
};

/// True when css translates; otherwise problem says what is wrong and where, in words for the
/// user (UTF-8, "第3个字符：缺少 ]").
bool TranslateCss(std::string_view css, CssXpath& out, std::string& problem);

} // namespace gleaner
