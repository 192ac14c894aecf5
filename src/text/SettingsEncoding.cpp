// Settings files saved as UTF-8 or UTF-16 by today's editors, read into the code page and written
// back as they came.

#include "text/SettingsEncoding.h"

namespace gleaner {
namespace {

constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";
constexpr std::string_view kUtf16LeBom = "\xFF\xFE";
constexpr std::string_view kUtf16BeBom = "\xFE\xFF";

// A prefix longer than s compares against the whole of s and fails, so a one-byte file never
// matches the two-byte UTF-16 marks.
bool StartsWith(std::string_view s, std::string_view prefix) {
    return s.substr(0, prefix.size()) == prefix;
}

// Tag("ab", true) gives "[/ab]"; the same builder makes the opening tags searched by LooksUtf8 and
// the closing tags searched by HasNonAsciiTagPair.
std::string Tag(std::string_view name, bool closing) {
    std::string tag = closing ? "[/" : "[";
    tag.append(name).append("]");
    return tag;
}

// A "[name]" with a byte >= 0x80 in its name, closed by "[/name]" further on.
bool HasNonAsciiTagPair(std::string_view s) {
    // Each '[' is tried in turn as an opening tag, and its name runs to the first ']' after it.
    for (std::size_t open = s.find('['); open != std::string_view::npos; open = s.find('[', open + 1)) {
        const std::size_t close = s.find(']', open + 1);
        // With no ']' after this '[', no later '[' can have one either, so the search can stop
        // here.
        if (close == std::string_view::npos)
            return false;
        const std::string_view name = s.substr(open + 1, close - open - 1);
        bool nonAscii = false;
        for (const char c : name)
            nonAscii = nonAscii || static_cast<unsigned char>(c) >= 0x80;
        // A name holding '[' is skipped, as in "[x[é]"; the inner '[' gets its own pass and yields
        // the name "é".
        if (nonAscii && name.find('[') == std::string_view::npos &&
            s.find(Tag(name, true), close + 1) != std::string_view::npos)
            return true;
    }
    return false;
}

bool LooksUtf8(std::string_view bytes, std::span<const Text> keys) {
    if (!IsValidUtf8(bytes))
        return false;
    if (keys.empty())
        return HasNonAsciiTagPair(bytes);
    // An ASCII key is spelled the same in both forms, so it can never be absent in one and present
    // in the other; only keys with bytes >= 0x80 can decide.
    for (const Text& key : keys) {
        if (bytes.find(Tag(key, false)) == std::string_view::npos &&
            bytes.find(Tag(ToUtf8(key), false)) != std::string_view::npos)
            return true;
    }
    return false;
}

Text DecodeUtf16(std::string_view bytes, bool bigEndian) {
    std::u16string units;
    units.reserve(bytes.size() / 2);
    // The i + 1 bound drops an odd last byte, so five bytes after the mark give two units.
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
        // In little-endian order the high byte comes second: the pair 41 00 gives hi 0x00, lo 0x41
        // and unit 0x0041.
        const auto hi = static_cast<unsigned char>(bytes[bigEndian ? i : i + 1]);
        const auto lo = static_cast<unsigned char>(bytes[bigEndian ? i + 1 : i]);
        const char16_t unit = static_cast<char16_t>(hi << 8 | lo);
        if (unit == 0)
            break; // the text ends at the first zero character, as in a code-page file
        units.push_back(unit);
    }
    return FromUtf16(units);
}

Bytes EncodeUtf16(std::string_view text, bool bigEndian) {
    const std::u16string units = ToUtf16(text);
    // The output starts with the two-byte mark, which is why the reserve below adds 2.
    Bytes out(bigEndian ? kUtf16BeBom : kUtf16LeBom);
    out.reserve(2 + units.size() * 2);
    for (const char16_t unit : units) {
        const char hi = static_cast<char>(unit >> 8);
        const char lo = static_cast<char>(unit & 0xFF);
        out.push_back(bigEndian ? hi : lo);
        out.push_back(bigEndian ? lo : hi);
    }
    return out;
}

} // namespace

bool IsValidUtf8(std::string_view bytes) {
    const auto* s = reinterpret_cast<const unsigned char*>(bytes.data());
    const std::size_t n = bytes.size();
    for (std::size_t i = 0; i < n;) {
        const unsigned char b = s[i];
        if (b < 0x80) {
            ++i;
            continue;
        }
        // Each lead byte fixes the sequence length and the allowed range of its second byte; any
        // later bytes must be plain continuations 0x80..0xBF.
        std::size_t len = 0;
        unsigned char low = 0x80, high = 0xBF; // range of the second byte
        if (b >= 0xC2 && b <= 0xDF) {
            len = 2;
        } else if (b >= 0xE0 && b <= 0xEF) {
            len = 3;
            if (b == 0xE0)
                low = 0xA0; // overlong
            else if (b == 0xED)
                high = 0x9F; // surrogates
        } else if (b >= 0xF0 && b <= 0xF4) {
            len = 4;
            if (b == 0xF0)
                low = 0x90;
            else if (b == 0xF4)
                high = 0x8F;
        } else {
            // Bytes 0x80..0xC1 and 0xF5 and up land here: continuation bytes used as leads, the
            // always-overlong 0xC0 and 0xC1, and leads beyond U+10FFFF.
            return false;
        }
        // n - i is tested first, so a cut sequence such as E4 B8 at the end fails before any byte
        // past the end is read: len is 3 but only two bytes remain.
        if (n - i < len || s[i + 1] < low || s[i + 1] > high)
            return false;
        for (std::size_t k = 2; k < len; ++k)
            if (s[i + k] < 0x80 || s[i + k] > 0xBF)
                return false;
        i += len;
    }
    return true;
}

SettingsText DecodeSettingsBytes(std::string_view bytes, std::span<const Text> keys) {
    SettingsText out;
    if (StartsWith(bytes, kUtf8Bom)) {
        out.encoding = SettingsEncoding::Utf8Bom;
        out.text = FromUtf8(CutAtZero(bytes.substr(kUtf8Bom.size())));
    } else if (StartsWith(bytes, kUtf16LeBom) || StartsWith(bytes, kUtf16BeBom)) {
        const bool bigEndian = StartsWith(bytes, kUtf16BeBom);
        out.encoding = bigEndian ? SettingsEncoding::Utf16Be : SettingsEncoding::Utf16Le;
        // The bytes are not cut at zero here, since UTF-16 units hold zero bytes; DecodeUtf16
        // stops at the first zero unit instead.
        out.text = DecodeUtf16(bytes.substr(2), bigEndian);
    } else {
        // Cutting first makes the UTF-8 test look only at the text that is kept.
        const Text cut = CutAtZero(bytes);
        if (LooksUtf8(cut, keys)) {
            out.encoding = SettingsEncoding::Utf8;
            out.text = FromUtf8(cut);
        } else {
            // encoding keeps its default, Codepage.
            out.text = cut;
        }
    }
    return out;
}

Bytes EncodeSettingsText(std::string_view text, SettingsEncoding encoding) {
    switch (encoding) {
    case SettingsEncoding::Utf8:
        return ToUtf8(text);
    case SettingsEncoding::Utf8Bom:
        return Bytes(kUtf8Bom) + ToUtf8(text);
    case SettingsEncoding::Utf16Le:
        return EncodeUtf16(text, false);
    case SettingsEncoding::Utf16Be:
        return EncodeUtf16(text, true);
    // Codepage breaks out to the return below, which also serves any value the switch does not
    // list and gives the text bytes unchanged.
    case SettingsEncoding::Codepage:
        break;
    }
    return Bytes(text);
}

} // namespace gleaner
