#pragma once
// PublishTime: when an article was published, from the page's metadata or the dated text by its
// title, in the forms pages print (2024-03-05 12:30, 2024年3月5日, 2024/3/5, March 5, 2024,
// 2024-03-05T12:30:00+08:00). The page's own wall time is kept; a zone offset is dropped.

#include "page/JsonLd.h"
#include "page/ParsedPage.h"

#include <ctime>
#include <string>
#include <string_view>
#include <vector>

struct _xmlNode;

namespace gleaner {

/// The first date of UTF-8 text as "YYYY-MM-DD", with "HH:MM:SS" after a blank when a time of
/// day follows it (seconds 00 when not given). Dates before 1990 or after the day following now
/// (UTC) are no publish times and give nothing, as does text without a date. Only the first 4 KiB
/// of text are looked at.
std::string NormaliseDateTime(std::string_view utf8, std::time_t now);

/// The publish time of a page, normalised as above; empty when the page says none. title: the
/// article's heading element (dated text after it is read first), or null; ld: its JSON-LD.
std::string FindPublishTime(const ParsedPage& page, const std::vector<JsonValue>& ld, const _xmlNode* title,
                            std::time_t now);

/// The text that follows element from, in document order, blocks as lines, up to about limit
/// bytes of UTF-8: where pages print the date, author and source of an article.
std::string TextAfter(const _xmlNode* from, std::size_t limit);

} // namespace gleaner
