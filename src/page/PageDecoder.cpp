#include "page/PageDecoder.h"

#include "page/CharsetSniffing.h"

#include <iconv.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace gleaner {
namespace {

constexpr char kGb18030[] = "GB18030";
constexpr char kUtf8[] = "UTF-8";
constexpr std::string_view kReplacementUtf8 = "\xEF\xBF\xBD";

bool CanDecode(const std::string& charset) {
    if (charset == "x-user-defined")
        return true;
    const iconv_t cd = iconv_open(kUtf8, charset.c_str());
    if (cd == reinterpret_cast<iconv_t>(-1))
        return false;
    iconv_close(cd);
    return true;
}

void AppendUtf8(char32_t cp, std::string& out) {
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

// The page in UTF-8 by iconv, each byte it cannot take as U+FFFD, so that nothing after a bad
// sequence is lost. false when iconv does not know the charset.
bool IconvToUtf8(std::string_view bytes, const std::string& charset, std::string& out, bool* replaced = nullptr) {
    const iconv_t cd = iconv_open(kUtf8, charset.c_str());
    if (cd == reinterpret_cast<iconv_t>(-1))
        return false;
    // A bad UTF-16 unit is two bytes; windows-1252 leaves five bytes undefined that browsers read
    // as the C1 controls of the same number.
    const bool utf16 = charset.rfind("UTF-16", 0) == 0;
    const bool cp1252 = charset == "CP1252";
    out.clear();
    out.reserve(bytes.size() + bytes.size() / 2 + 16);
    char* ip = const_cast<char*>(bytes.data());
    std::size_t il = bytes.size();
    char buffer[16384];
    for (;;) {
        char* op = buffer;
        std::size_t ol = sizeof buffer;
        // With the input used up, one more call writes out what a stateful charset still holds.
        const bool flushing = il == 0;
        const std::size_t r = flushing ? iconv(cd, nullptr, nullptr, &op, &ol) : iconv(cd, &ip, &il, &op, &ol);
        out.append(buffer, sizeof buffer - ol);
        if (r != static_cast<std::size_t>(-1)) {
            if (flushing)
                break;
            continue;
        }
        if (errno == E2BIG)
            continue;
        if (flushing)
            break;
        if (replaced)
            *replaced = true;
        if (errno == EINVAL) { // the bytes end inside a character
            out.append(kReplacementUtf8);
            break;
        }
        // EILSEQ: the byte (unit) where it stopped is replaced and skipped.
        const auto b = static_cast<unsigned char>(*ip);
        if (cp1252 && b >= 0x80 && b <= 0x9F)
            AppendUtf8(b, out);
        else
            out.append(kReplacementUtf8);
        const std::size_t skip = std::min<std::size_t>(il, utf16 ? 2 : 1);
        ip += skip;
        il -= skip;
    }
    iconv_close(cd);
    return true;
}

// Bytes 0x80..0xFF of x-user-defined stand for U+F780..U+F7FF.
std::string UserDefinedToUtf8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size() * 3);
    for (const char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        AppendUtf8(b < 0x80 ? b : 0xF780 + (b - 0x80), out);
    }
    return out;
}

// The bytes as code-page text, read in the given charset; replaced tells whether a bad sequence
// was met (not for the code page itself). An unknown charset reads as the code page.
DecodedPage Convert(std::string_view bytes, const std::string& charset, bool* replaced = nullptr) {
    if (charset == kGb18030 || charset.empty())
        return {Text(bytes), kGb18030};
    if (charset == kUtf8)
        return {FromUtf8Replacing(bytes, replaced), charset};
    std::string utf8;
    if (charset == "x-user-defined")
        utf8 = UserDefinedToUtf8(bytes);
    else if (!IconvToUtf8(bytes, charset, utf8, replaced))
        return {Text(bytes), kGb18030};
    return {FromUtf8Replacing(utf8), charset};
}

// The charset a byte-order mark names, and the mark's length; "" when there is none.
std::string CharsetFromBom(std::string_view bytes, std::size_t& length) {
    if (bytes.size() >= 3 && bytes.compare(0, 3, "\xEF\xBB\xBF") == 0) {
        length = 3;
        return kUtf8;
    }
    length = 2;
    if (bytes.size() >= 2 && bytes.compare(0, 2, "\xFE\xFF") == 0)
        return "UTF-16BE";
    if (bytes.size() >= 2 && bytes.compare(0, 2, "\xFF\xFE") == 0)
        return "UTF-16LE";
    length = 0;
    return {};
}

// A page that declares no charset: read in the one its site's earlier pages were found in, unless
// its bytes plainly contradict that, else detected (and the finding kept for the site's next pages).
DecodedPage DecodeUndeclared(std::string_view bytes, std::string* siteCharset) {
    if (siteCharset && !siteCharset->empty()) {
        const std::string& known = *siteCharset;
        if (known == kGb18030) {
            // GBK text is all but never well-formed UTF-8; a few such characters mean UTF-8.
            const Utf8Tally tally = TallyUtf8(bytes, true);
            if (!(tally.invalid == 0 && tally.valid >= 4) && IsWellFormedGb18030(bytes))
                return Convert(bytes, kGb18030);
        } else {
            bool replaced = false;
            DecodedPage page = Convert(bytes, known, &replaced);
            if (!replaced)
                return page;
        }
    }
    const std::string detected = DetectCharset(bytes);
    // A page all in ASCII says nothing of its site.
    if (siteCharset && !detected.empty())
        *siteCharset = detected;
    return Convert(bytes, detected.empty() ? kGb18030 : detected);
}

} // namespace

std::optional<CharsetChoice> ParseCharsetChoice(const Text& value) {
    const Text v = Trim(value);
    if (v.empty() || v == "自动"_t)
        return CharsetChoice{};
    if (v == "原样"_t)
        return CharsetChoice{CharsetChoice::Kind::Raw, {}};
    for (const char c : v)
        if (static_cast<unsigned char>(c) >= 0x80 || static_cast<unsigned char>(c) < 0x20)
            return std::nullopt;
    // The names browsers know mean what they mean there ("GBK" keeps the code page, "ISO-8859-1"
    // is windows-1252); any other name iconv knows is taken as it is.
    std::string charset = CharsetForLabel(v);
    if (charset.empty()) {
        charset = v;
        for (char& c : charset)
            if (c >= 'a' && c <= 'z')
                c = static_cast<char>(c - 'a' + 'A');
    }
    if (!CanDecode(charset))
        return std::nullopt;
    return CharsetChoice{CharsetChoice::Kind::Forced, charset};
}

DecodedPage DecodePage(std::string_view bytes, std::string_view contentType, const CharsetChoice& choice,
                       std::string* siteCharset) {
    if (choice.kind == CharsetChoice::Kind::Raw)
        return {Text(bytes), {}};
    std::size_t bomLength = 0;
    const std::string bomCharset = CharsetFromBom(bytes, bomLength);
    if (choice.kind == CharsetChoice::Kind::Forced) {
        // A mark of the very charset asked for is no text.
        if (bomCharset == choice.name)
            bytes.remove_prefix(bomLength);
        return Convert(bytes, choice.name);
    }
    if (!bomCharset.empty())
        return Convert(bytes.substr(bomLength), bomCharset);

    std::string declared = CharsetFromContentType(contentType);
    if (declared.empty())
        declared = CharsetFromMeta(bytes);
    if (declared.empty())
        return DecodeUndeclared(bytes, siteCharset);
    // A declaration the bytes plainly contradict gives way: pages labelled gb2312 that are UTF-8,
    // and pages labelled UTF-8 that are GBK, are both met on real sites. Chinese text in UTF-8 is
    // often well-formed GBK as well (an even number of three-byte characters is), but GBK text is
    // all but never well-formed UTF-8: a few such characters settle it. The other way, a UTF-8
    // page with a stray bad byte stays UTF-8: it takes bytes that are mostly malformed as UTF-8
    // and well-formed as GB18030.
    if (declared == kGb18030) {
        constexpr std::size_t kPlainlyUtf8 = 4;
        const Utf8Tally tally = TallyUtf8(bytes, true);
        if (tally.invalid == 0 && (tally.valid >= kPlainlyUtf8 || (tally.valid > 0 && !IsWellFormedGb18030(bytes))))
            return Convert(bytes, kUtf8);
        return Convert(bytes, kGb18030);
    }
    if (declared == kUtf8) {
        bool replaced = false;
        DecodedPage page = Convert(bytes, kUtf8, &replaced);
        if (replaced) {
            if (const Utf8Tally tally = TallyUtf8(bytes); tally.invalid >= tally.valid && IsWellFormedGb18030(bytes)) {
                const std::string detected = DetectCharset(bytes);
                return Convert(bytes, detected.empty() ? kGb18030 : detected);
            }
        }
        return page;
    }
    return Convert(bytes, declared);
}

} // namespace gleaner
