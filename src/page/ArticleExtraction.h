#pragma once
// ArticleExtraction: a page's article found without site rules: its title, body (cleaned HTML and
// plain text), publish time, author and source. Each part has its own finder (ArticleBody,
// ArticleTitle, PublishTime, Byline); this puts them together on one parsed page.

#include "page/ParsedPage.h"
#include "text/Text.h"

#include <ctime>

namespace gleaner {

struct Article {
    Text title;
    Text bodyHtml;    ///< empty when the page holds no article
    Text bodyText;    ///< paragraphs joined by "\n"
    Text publishTime; ///< "YYYY-MM-DD" or "YYYY-MM-DD HH:MM:SS"; empty when the page says none
    Text author;
    Text source;
};

/// now: the present, so that dates after it are not taken for the publish time.
Article ExtractArticle(const ParsedPage& page, std::time_t now);

} // namespace gleaner
