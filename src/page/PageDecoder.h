#pragma once
// PageDecoder: a downloaded page's bytes into code-page text (GB18030), by the charset the page
// declares or, failing that, the one detected. GB18030 holds every Unicode character, so nothing
// is lost; GBK and GB2312 pages pass unchanged.

#include "text/Text.h"

#include <optional>
#include <string>
#include <string_view>

namespace gleaner {

/// What [网页编码] asks for.
struct CharsetChoice {
    enum class Kind {
        Auto,   // empty or "自动": byte-order mark, Content-Type, <meta>, detection, GB18030
        Forced, // a charset name: every page is decoded with it, whatever it says
        Raw,    // "原样": the bytes as downloaded
    };
    Kind kind = Kind::Auto;
    std::string name; // Forced: the canonical name (as iconv takes it)
};

/// Reads a [网页编码] value (code-page text). nullopt when it names a charset iconv does not know.
std::optional<CharsetChoice> ParseCharsetChoice(const Text& value);

struct DecodedPage {
    Text text;
    std::string charset; // the charset used ("UTF-8", "GB18030", ...); empty for Raw
};

/// Decodes a page. contentType: the final answer's Content-Type header value (may be empty).
/// A sequence invalid in the chosen charset becomes U+FFFD; the page is never cut short.
/// siteCharset (in/out, may be null): the charset earlier pages of the same site that declare none
/// were read in, empty at first. A page that declares nothing is read in it unless its bytes
/// plainly contradict it; else the page's charset is detected and kept there. Detection, the
/// dearest step, then runs about once per site instead of once per page.
DecodedPage DecodePage(std::string_view bytes, std::string_view contentType, const CharsetChoice& choice = {},
                       std::string* siteCharset = nullptr);

} // namespace gleaner
