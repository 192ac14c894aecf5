#pragma once
// ArticleBody: the main text of a page found without site rules. Paragraph-like blocks score the
// elements above them by their length and punctuation; links, boilerplate names and the page's
// own hints (<article>, itemprop="articleBody", common content classes) weigh in; the best
// element and those of its siblings that carry text of the same kind make the body, which is then
// cleaned of navigation, share bars, related links, comments and copyright lines. One walk
// collects every figure, so deep and wide pages cost linear time.

#include "page/ParsedPage.h"

#include <string>

struct _xmlNode;

namespace gleaner {

struct ArticleBody {
    std::string html; ///< UTF-8; pictures kept, attributes other than addresses and captions left out
    std::string text; ///< UTF-8; one paragraph a line, joined by "\n"
    /// The element the body was taken from; null when the page holds no article.
    const _xmlNode* container = nullptr;
};

ArticleBody FindArticleBody(const ParsedPage& page);

} // namespace gleaner
