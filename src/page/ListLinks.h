#pragma once
// ListLinks: the item links of a list page found without rules: the largest group of links that
// share one structure (the same tags and classes on the way up, digits in class names ignored) with
// titles of article length. Navigation, paging, footers and short labels ("更多", "下一页", "12")
// stay out. NextPageLink: the link to the next page of a paged article or list.

#include "page/ParsedPage.h"

#include <string>
#include <vector>

namespace gleaner {

/// The item addresses as the page writes them (UTF-8, not resolved), in document order, each once.
std::vector<std::string> FindListLinks(const ParsedPage& page);

/// The address (UTF-8, as written) the page gives for its next page: <link rel="next">, an <a
/// rel="next">, or a link that says 下一页 / Next / »; else the link numbered one more than the
/// page that is marked current (an element that is no link in the block of page numbers). Empty
/// when there is none.
std::string NextPageLink(const ParsedPage& page);

} // namespace gleaner
