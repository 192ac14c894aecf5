// The article's parts found on one parsed page; texts leave as code-page text.

#include "page/ArticleExtraction.h"

#include "page/ArticleBody.h"
#include "page/ArticleTitle.h"
#include "page/Byline.h"
#include "page/JsonLd.h"
#include "page/PublishTime.h"

#include <libxml/tree.h>

namespace gleaner {

// JSON-LD is parsed once here and handed to the title, byline and publish-time finders, so each of
// them reads the same values.
Article ExtractArticle(const ParsedPage& page, std::time_t now) {
    const std::vector<JsonValue> ld = ReadJsonLd(page);
    const ArticleTitle title = FindArticleTitle(page, ld);
    const ArticleBody body = FindArticleBody(page);
    // Byline labels are looked for only in the text that follows the title's element. With no such
    // element this stays empty, and author and source can then come only from metadata.
    const std::string near = title.element ? TextAfter(title.element, 1500) : std::string();
    const Byline byline = FindByline(page, ld, near);
    Article a;
    // Every finder works in UTF-8. The conversion to Text happens only here.
    a.title = FromUtf8(title.text);
    a.bodyHtml = FromUtf8(body.html);
    a.bodyText = FromUtf8(body.text);
    a.publishTime = FromUtf8(FindPublishTime(page, ld, title.element, now));
    a.author = FromUtf8(byline.author);
    a.source = FromUtf8(byline.source);
    return a;
}

} // namespace gleaner
