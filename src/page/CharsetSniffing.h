#pragma once
// Finding a page's charset: the labels browsers accept, what a Content-Type header or a <meta> in
// the page declares, and detection from the bytes. Charsets are named as iconv takes them
// ("UTF-8", "GB18030", "BIG5-HKSCS", "CP1252", ...); an empty name means none was found.

#include <string>
#include <string_view>

namespace gleaner {

/// The charset a label names, as browsers map labels ("gb2312", "GBK" and "x-gbk" give "GB18030",
/// "latin1" gives "CP1252", "shift_jis" gives "CP932"); "" for a label they do not know.
/// Surrounding blanks and case do not matter.
std::string CharsetForLabel(std::string_view label);

/// The charset parameter of a Content-Type value ("text/html; charset=gbk" gives "GB18030"), or "".
std::string CharsetFromContentType(std::string_view contentType);

/// The charset a <meta charset> or <meta http-equiv="Content-Type" content="...charset=..."> in the
/// first 4 KiB of the page declares (read the way browsers pre-scan a page), or "".
std::string CharsetFromMeta(std::string_view bytes);

/// The charset of a page read from its bytes (uchardet), or "" when they tell nothing (no byte
/// outside ASCII, or no answer).
std::string DetectCharset(std::string_view bytes);

/// The bytes read as UTF-8: how many characters outside ASCII they hold, and how many malformed
/// sequences (each maximal malformed part counted once, as it would become one U+FFFD).
struct Utf8Tally {
    std::size_t valid = 0, invalid = 0;
};
/// With stopAtInvalid the count ends at the first malformed sequence (invalid is then 0 or 1).
Utf8Tally TallyUtf8(std::string_view bytes, bool stopAtInvalid = false);

/// Whether every byte outside ASCII belongs to a well-formed GB18030 sequence (one, two or four bytes).
bool IsWellFormedGb18030(std::string_view bytes);

} // namespace gleaner
