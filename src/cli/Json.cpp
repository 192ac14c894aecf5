/*
 * Turns UTF-8 text into JSON string literals, appending each run of bytes that needs no escape in
 * one piece. Bytes of 0x80 and above are never escaped, so multi-byte characters pass through
 * whole.
 */
#include "cli/Json.h"

#include <cstdio>

namespace gleaner::cli {

namespace {

bool NeedsEscape(unsigned char c) {
    return c < 0x20 || c == 0x7f || c == '"' || c == '\\';
}

} // namespace

void AppendJsonString(std::string& out, std::string_view utf8) {
    out += '"';
    std::size_t plain = 0; // start of the bytes not yet copied, which need no escape
    for (std::size_t i = 0; i < utf8.size(); ++i) {
        const auto c = static_cast<unsigned char>(utf8[i]);
        if (!NeedsEscape(c))
            continue;
        // The run from plain up to byte i is copied first, then plain moves past i so the escaped
        // byte is not copied again.
        out.append(utf8, plain, i - plain);
        plain = i + 1;
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        default: {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
            out += escaped;
        }
        }
    }
    out.append(utf8, plain, std::string_view::npos);
    out += '"';
}

std::string JsonString(std::string_view utf8) {
    std::string out;
    // The two extra bytes are for the quotes. Each escape grows the string past this size.
    out.reserve(utf8.size() + 2);
    AppendJsonString(out, utf8);
    return out;
}

} // namespace gleaner::cli
