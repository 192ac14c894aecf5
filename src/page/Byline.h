#pragma once
// Byline: who wrote an article and where it comes from. The author from JSON-LD, the author meta
// tags, itemprop="author" and rel="author", else from the labels pages print by the title (作者：,
// 记者, 文/, By); the source from 来源：/ 出处： labels or a source meta tag.

#include "page/JsonLd.h"
#include "page/ParsedPage.h"

#include <string>
#include <string_view>
#include <vector>

struct _xmlNode;

namespace gleaner {

struct Byline {
    std::string author; ///< UTF-8; empty when the page names none
    std::string source;
};

/// nearTitle: the text after the article's heading (blocks as lines), where labels are looked for.
Byline FindByline(const ParsedPage& page, const std::vector<JsonValue>& ld, std::string_view nearTitle);

/// The value printed after the first of labels in text: up to a line end, a wide gap, a bar or
/// another label, at most 40 bytes of it.
std::string LabelledValue(std::string_view text, const std::vector<std::string_view>& labels);

} // namespace gleaner
