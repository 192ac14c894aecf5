#pragma once
// ArticleTitle: the article's heading rather than the window title with its site name. <h1>
// headings, og:title and JSON-LD headline are weighed against <title>: a heading that the window
// title or og:title repeats wins; else og:title or the headline; else <title> without the part
// that names the site.

#include "page/JsonLd.h"
#include "page/ParsedPage.h"

#include <string>
#include <vector>

struct _xmlNode;

namespace gleaner {

struct ArticleTitle {
    std::string text; ///< UTF-8, white space made single
    /// The heading element that shows it on the page, when one does; dated text follows it.
    const _xmlNode* element = nullptr;
};

ArticleTitle FindArticleTitle(const ParsedPage& page, const std::vector<JsonValue>& ld);

/// The window title without its site part ("标题_新闻中心_某网" -> "标题").
std::string WithoutSiteName(const std::string& title);

} // namespace gleaner
