// Character references read the way an HTML parser reads them inside an attribute value: a name
// from the legacy set written without ";" counts only when no "=" or letter or digit follows, so
// the query part of a captured address ("?a=1&copy=2") is never taken for a reference.

#include "text/CharacterReferences.h"

#include <algorithm>
#include <cstring>
#include <iterator>

namespace gleaner {
namespace {

struct NamedReference {
    const char* name; // without ";"
    const char* utf8;
    bool legacy; // also a reference without ";"
};

constexpr NamedReference kNamed[] = {
#include "text/CharacterReferenceTable.inc"
};
constexpr std::size_t kLongestName = 31;  // "CounterClockwiseContourIntegral"
constexpr std::size_t kLongestLegacy = 6; // "middot"
constexpr char32_t kReplacement = 0xFFFD;
constexpr char32_t kEscapeBase = 0x10FF80; // code points the code page keeps for raw bytes

// Numeric references to 0x80..0x9F mean the windows-1252 characters, as browsers read them.
constexpr char32_t kWindows1252[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

bool IsAsciiAlnum(char c) {
    return (c >= '0' && c <= '9') || ((c | 0x20) >= 'a' && (c | 0x20) <= 'z');
}
bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}
int HexValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    const char l = static_cast<char>(c | 0x20);
    return (l >= 'a' && l <= 'f') ? l - 'a' + 10 : -1;
}

const NamedReference* FindName(std::string_view name) {
    const auto* end = std::end(kNamed);
    const auto* it = std::lower_bound(std::begin(kNamed), end, name,
                                      [](const NamedReference& r, std::string_view n) { return r.name < n; });
    return (it != end && std::string_view(it->name) == name) ? it : nullptr;
}

void AppendUtf8(char32_t cp, std::string& out) {
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

void AppendCharacters(std::string_view utf8, bool nbspAsBlank, Text& out) {
    if (utf8.size() == 1) {
        out.push_back(utf8[0]);
        return;
    }
    if (nbspAsBlank && utf8 == "\xc2\xa0") {
        out.push_back(' ');
        return;
    }
    out += FromUtf8(utf8);
}

char32_t NumericValue(char32_t value, bool overflow) {
    if (overflow || value == 0 || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
        return kReplacement;
    if (value >= 0x80 && value <= 0x9F)
        return kWindows1252[value - 0x80];
    // The code page keeps these for bytes that start no character; one here would come out as a
    // stray byte and swallow the character after it.
    if (value >= kEscapeBase)
        return kReplacement;
    return value;
}

// A numeric reference at text[i] == '&', text[i + 1] == '#'. Returns the bytes consumed, 0 when
// no digits follow (the text then stays as it is).
std::size_t DecodeNumeric(std::string_view text, std::size_t i, bool nbspAsBlank, Text& out) {
    std::size_t p = i + 2;
    const bool hex = p < text.size() && (text[p] == 'x' || text[p] == 'X');
    if (hex)
        ++p;
    const std::size_t digitsStart = p;
    char32_t value = 0;
    bool overflow = false;
    for (; p < text.size(); ++p) {
        const int d = hex ? HexValue(text[p]) : (IsDigit(text[p]) ? text[p] - '0' : -1);
        if (d < 0)
            break;
        value = value * (hex ? 16 : 10) + static_cast<char32_t>(d);
        if (value > 0x10FFFF) {
            overflow = true;
            value = 0x110000; // saturate: any number of further digits stays out of range
        }
    }
    if (p == digitsStart)
        return 0;
    if (p < text.size() && text[p] == ';')
        ++p;
    std::string utf8;
    AppendUtf8(NumericValue(value, overflow), utf8);
    AppendCharacters(utf8, nbspAsBlank, out);
    return p - i;
}

// A named reference at text[i] == '&'. Returns the bytes consumed, 0 when there is none.
std::size_t DecodeNamed(std::string_view text, std::size_t i, bool nbspAsBlank, Text& out) {
    std::size_t p = i + 1;
    while (p < text.size() && p - (i + 1) <= kLongestName && IsAsciiAlnum(text[p]))
        ++p;
    const std::string_view name = text.substr(i + 1, p - (i + 1));
    if (name.empty() || name.size() > kLongestName)
        return 0;
    const NamedReference* r = FindName(name);
    if (!r)
        return 0;
    if (p < text.size() && text[p] == ';') {
        AppendCharacters(r->utf8, nbspAsBlank, out);
        return p + 1 - i;
    }
    if (!r->legacy || name.size() > kLongestLegacy || (p < text.size() && text[p] == '='))
        return 0;
    AppendCharacters(r->utf8, nbspAsBlank, out);
    return p - i;
}

// U+00A0 in the code page. Its bytes can also straddle two four-byte characters, so a hit is
// confirmed by walking the characters from the start.
constexpr std::string_view kNbsp = "\x81\x30\x84\x32";

void LiteralNbspToBlank(Text& text) {
    if (!memmem(text.data(), text.size(), kNbsp.data(), kNbsp.size()))
        return;
    std::size_t w = 0;
    for (std::size_t r = 0; r < text.size();) {
        const auto b = static_cast<unsigned char>(text[r]);
        std::size_t len = 1;
        if (b >= 0x81 && r + 1 < text.size())
            len = (text[r + 1] >= 0x30 && text[r + 1] <= 0x39 && r + 3 < text.size()) ? 4 : 2;
        if (len == 4 && std::string_view(text).substr(r, 4) == kNbsp) {
            text[w++] = ' ';
        } else {
            std::memmove(&text[w], &text[r], len);
            w += len;
        }
        r += len;
    }
    text.resize(w);
}

} // namespace

Text DecodeCharacterReferences(std::string_view text, bool nbspAsBlank) {
    // '&' never occurs inside a two- or four-byte character of the code page (their later bytes are
    // 0x30..0x39 and 0x40 up), so the text can be scanned byte by byte.
    const char* amp = static_cast<const char*>(std::memchr(text.data(), '&', text.size()));
    if (!amp) {
        Text out(text);
        if (nbspAsBlank)
            LiteralNbspToBlank(out);
        return out;
    }
    Text out;
    out.reserve(text.size());
    std::size_t done = 0;
    while (amp) {
        const std::size_t i = static_cast<std::size_t>(amp - text.data());
        out.append(text, done, i - done);
        std::size_t used = 0;
        if (i + 1 < text.size())
            used =
                text[i + 1] == '#' ? DecodeNumeric(text, i, nbspAsBlank, out) : DecodeNamed(text, i, nbspAsBlank, out);
        if (used == 0) {
            out.push_back('&');
            used = 1;
        }
        done = i + used;
        amp = done < text.size() ? static_cast<const char*>(std::memchr(text.data() + done, '&', text.size() - done))
                                 : nullptr;
    }
    out.append(text, done, Text::npos);
    if (nbspAsBlank)
        LiteralNbspToBlank(out);
    return out;
}

} // namespace gleaner
