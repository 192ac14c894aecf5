#include "page/CharsetSniffing.h"

#include "text/Utf8Sequence.h"

#include <uchardet/uchardet.h>

#include <iconv.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <unordered_map>
#include <vector>

namespace gleaner {
namespace {

// The labels browsers accept, each to the charset iconv decodes it with. The families are the
// encodings browsers know: GBK and GB2312 are read as GB18030 (their superset), ISO-8859-1 and
// ASCII as windows-1252, EUC-KR as its superset CP949, Shift_JIS as CP932, Big5 as Big5-HKSCS.
// Labels that browsers turn into their "replacement" decoder (the ISO-2022 forms of Chinese and
// Korean) are decoded here by iconv instead: a collector wants the text, not one U+FFFD.
struct Family {
    const char* charset;
    std::initializer_list<const char*> labels;
};

const std::unordered_map<std::string, std::string>& LabelTable() {
    static const std::unordered_map<std::string, std::string> table = [] {
        const Family families[] = {
            {"UTF-8", {"unicode-1-1-utf-8", "unicode11utf8", "unicode20utf8", "utf-8", "utf8", "x-unicode20utf8"}},
            {"IBM866", {"866", "cp866", "csibm866", "ibm866"}},
            {"ISO-8859-2",
             {"csisolatin2", "iso-8859-2", "iso-ir-101", "iso8859-2", "iso88592", "iso_8859-2", "iso_8859-2:1987", "l2",
              "latin2"}},
            {"ISO-8859-3",
             {"csisolatin3", "iso-8859-3", "iso-ir-109", "iso8859-3", "iso88593", "iso_8859-3", "iso_8859-3:1988", "l3",
              "latin3"}},
            {"ISO-8859-4",
             {"csisolatin4", "iso-8859-4", "iso-ir-110", "iso8859-4", "iso88594", "iso_8859-4", "iso_8859-4:1988", "l4",
              "latin4"}},
            {"ISO-8859-5",
             {"csisolatincyrillic", "cyrillic", "iso-8859-5", "iso-ir-144", "iso8859-5", "iso88595", "iso_8859-5",
              "iso_8859-5:1988"}},
            {"ISO-8859-6",
             {"arabic", "asmo-708", "csiso88596e", "csiso88596i", "csisolatinarabic", "ecma-114", "iso-8859-6",
              "iso-8859-6-e", "iso-8859-6-i", "iso-ir-127", "iso8859-6", "iso88596", "iso_8859-6", "iso_8859-6:1987"}},
            {"ISO-8859-7",
             {"csisolatingreek", "ecma-118", "elot_928", "greek", "greek8", "iso-8859-7", "iso-ir-126", "iso8859-7",
              "iso88597", "iso_8859-7", "iso_8859-7:1987", "sun_eu_greek"}},
            {"ISO-8859-8",
             {"csiso88598e", "csisolatinhebrew", "hebrew", "iso-8859-8", "iso-8859-8-e", "iso-ir-138", "iso8859-8",
              "iso88598", "iso_8859-8", "iso_8859-8:1988", "visual", "csiso88598i", "iso-8859-8-i", "logical"}},
            {"ISO-8859-10", {"csisolatin6", "iso-8859-10", "iso-ir-157", "iso8859-10", "iso885910", "l6", "latin6"}},
            {"ISO-8859-13", {"iso-8859-13", "iso8859-13", "iso885913"}},
            {"ISO-8859-14", {"iso-8859-14", "iso8859-14", "iso885914"}},
            {"ISO-8859-15", {"csisolatin9", "iso-8859-15", "iso8859-15", "iso885915", "iso_8859-15", "l9"}},
            {"ISO-8859-16", {"iso-8859-16"}},
            {"KOI8-R", {"cskoi8r", "koi", "koi8", "koi8-r", "koi8_r"}},
            {"KOI8-U", {"koi8-ru", "koi8-u"}},
            {"MACINTOSH", {"csmacintosh", "mac", "macintosh", "x-mac-roman"}},
            {"CP874", {"dos-874", "iso-8859-11", "iso8859-11", "iso885911", "tis-620", "windows-874"}},
            {"CP1250", {"cp1250", "windows-1250", "x-cp1250"}},
            {"CP1251", {"cp1251", "windows-1251", "x-cp1251"}},
            {"CP1252",
             {"ansi_x3.4-1968", "ascii", "cp1252", "cp819", "csisolatin1", "ibm819", "iso-8859-1", "iso-ir-100",
              "iso8859-1", "iso88591", "iso_8859-1", "iso_8859-1:1987", "l1", "latin1", "us-ascii", "windows-1252",
              "x-cp1252"}},
            {"CP1253", {"cp1253", "windows-1253", "x-cp1253"}},
            {"CP1254",
             {"cp1254", "csisolatin5", "iso-8859-9", "iso-ir-148", "iso8859-9", "iso88599", "iso_8859-9",
              "iso_8859-9:1989", "l5", "latin5", "windows-1254", "x-cp1254"}},
            {"CP1255", {"cp1255", "windows-1255", "x-cp1255"}},
            {"CP1256", {"cp1256", "windows-1256", "x-cp1256"}},
            {"CP1257", {"cp1257", "windows-1257", "x-cp1257"}},
            {"CP1258", {"cp1258", "windows-1258", "x-cp1258"}},
            {"MAC-CYRILLIC", {"x-mac-cyrillic", "x-mac-ukrainian"}},
            {"GB18030",
             {"chinese", "csgb2312", "csiso58gb231280", "gb2312", "gb_2312", "gb_2312-80", "gbk", "iso-ir-58", "x-gbk",
              "gb18030"}},
            {"BIG5-HKSCS", {"big5", "big5-hkscs", "cn-big5", "csbig5", "x-x-big5"}},
            {"EUC-JP", {"cseucpkdfmtjapanese", "euc-jp", "x-euc-jp"}},
            {"ISO-2022-JP", {"csiso2022jp", "iso-2022-jp"}},
            {"CP932", {"csshiftjis", "ms932", "ms_kanji", "shift-jis", "shift_jis", "sjis", "windows-31j", "x-sjis"}},
            {"CP949",
             {"cseuckr", "csksc56011987", "euc-kr", "iso-ir-149", "korean", "ks_c_5601-1987", "ks_c_5601-1989",
              "ksc5601", "ksc_5601", "windows-949"}},
            {"ISO-2022-KR", {"csiso2022kr", "iso-2022-kr"}},
            {"ISO-2022-CN", {"iso-2022-cn"}},
            {"ISO-2022-CN-EXT", {"iso-2022-cn-ext"}},
            {"UTF-16BE", {"unicodefffe", "utf-16be"}},
            {"UTF-16LE", {"csunicode", "iso-10646-ucs-2", "ucs-2", "unicode", "unicodefeff", "utf-16", "utf-16le"}},
            {"x-user-defined", {"x-user-defined"}},
        };
        std::unordered_map<std::string, std::string> map;
        for (const Family& f : families)
            for (const char* label : f.labels)
                map.emplace(label, f.charset);
        return map;
    }();
    return table;
}

bool IsBlank(unsigned char c) {
    return c == 0x09 || c == 0x0A || c == 0x0C || c == 0x0D || c == 0x20;
}

char Lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

std::string_view TrimBlanks(std::string_view s) {
    while (!s.empty() && IsBlank(static_cast<unsigned char>(s.front())))
        s.remove_prefix(1);
    while (!s.empty() && IsBlank(static_cast<unsigned char>(s.back())))
        s.remove_suffix(1);
    return s;
}

bool StartsWithNoCase(std::string_view s, std::size_t at, std::string_view lowerWord) {
    if (at > s.size() || s.size() - at < lowerWord.size())
        return false;
    for (std::size_t k = 0; k < lowerWord.size(); ++k)
        if (Lower(s[at + k]) != lowerWord[k])
            return false;
    return true;
}

// The charset named after "charset=" in a meta element's content value, as browsers extract it.
std::string_view CharsetInContent(std::string_view content) {
    std::size_t pos = 0;
    for (;;) {
        std::size_t found = std::string_view::npos;
        for (std::size_t k = pos; k + 7 <= content.size(); ++k)
            if (StartsWithNoCase(content, k, "charset")) {
                found = k;
                break;
            }
        if (found == std::string_view::npos)
            return {};
        pos = found + 7;
        while (pos < content.size() && IsBlank(static_cast<unsigned char>(content[pos])))
            ++pos;
        if (pos >= content.size() || content[pos] != '=')
            continue;
        ++pos;
        while (pos < content.size() && IsBlank(static_cast<unsigned char>(content[pos])))
            ++pos;
        if (pos >= content.size())
            return {};
        const char c = content[pos];
        if (c == '"' || c == '\'') {
            const std::size_t end = content.find(c, pos + 1);
            if (end == std::string_view::npos)
                return {};
            return content.substr(pos + 1, end - pos - 1);
        }
        std::size_t end = pos;
        while (end < content.size() && !IsBlank(static_cast<unsigned char>(content[end])) && content[end] != ';')
            ++end;
        return content.substr(pos, end - pos);
    }
}

// The pre-scan's tokenizer of attributes: one name and value from pos on; false at the end of the
// tag (or of the bytes).
struct Attribute {
    std::string name, value;
};

bool NextAttribute(std::string_view s, std::size_t& pos, Attribute& a) {
    a.name.clear();
    a.value.clear();
    while (pos < s.size() && (IsBlank(static_cast<unsigned char>(s[pos])) || s[pos] == '/'))
        ++pos;
    if (pos >= s.size() || s[pos] == '>')
        return false;
    for (;; ++pos) { // the name
        if (pos >= s.size())
            return false;
        const char c = s[pos];
        if (c == '=' && !a.name.empty()) {
            ++pos;
            break;
        }
        if (IsBlank(static_cast<unsigned char>(c))) {
            while (pos < s.size() && IsBlank(static_cast<unsigned char>(s[pos])))
                ++pos;
            if (pos >= s.size())
                return false;
            if (s[pos] != '=')
                return true;
            ++pos;
            break;
        }
        if (c == '/' || c == '>')
            return true;
        a.name.push_back(Lower(c));
    }
    while (pos < s.size() && IsBlank(static_cast<unsigned char>(s[pos])))
        ++pos;
    if (pos >= s.size())
        return false;
    if (const char quote = s[pos]; quote == '"' || quote == '\'') {
        for (++pos; pos < s.size(); ++pos) {
            if (s[pos] == quote) {
                ++pos;
                return true;
            }
            a.value.push_back(Lower(s[pos]));
        }
        return false;
    }
    if (s[pos] == '>')
        return true;
    for (; pos < s.size(); ++pos) {
        if (IsBlank(static_cast<unsigned char>(s[pos])) || s[pos] == '>')
            return true;
        a.value.push_back(Lower(s[pos]));
    }
    return false;
}

// The charset of one <meta> element's attributes (pos just past "<meta" and its blank), or "".
std::string MetaCharset(std::string_view s, std::size_t& pos) {
    std::vector<std::string> seen;
    bool gotPragma = false;
    int needPragma = -1; // -1 unknown, 0 no, 1 yes
    std::string charset;
    Attribute a;
    while (NextAttribute(s, pos, a)) {
        if (std::find(seen.begin(), seen.end(), a.name) != seen.end())
            continue;
        seen.push_back(a.name);
        if (a.name == "http-equiv") {
            gotPragma = gotPragma || a.value == "content-type";
        } else if (a.name == "content") {
            if (charset.empty()) {
                if (const std::string_view named = CharsetInContent(a.value); !named.empty()) {
                    charset = CharsetForLabel(named);
                    needPragma = 1;
                }
            }
        } else if (a.name == "charset") {
            charset = CharsetForLabel(a.value);
            needPragma = 0;
        }
    }
    if (needPragma < 0 || (needPragma == 1 && !gotPragma) || charset.empty())
        return {};
    // A page whose markup reads as ASCII cannot be UTF-16, whatever it says.
    if (charset == "UTF-16LE" || charset == "UTF-16BE")
        return "UTF-8";
    if (charset == "x-user-defined")
        return "CP1252";
    return charset;
}

// The index of the first byte >= 0x80 at or after i, taking eight bytes a step.
std::size_t SkipAscii(const unsigned char* in, std::size_t size, std::size_t i) {
    while (i + 8 <= size) {
        std::uint64_t word;
        std::memcpy(&word, in + i, 8);
        if ((word & 0x8080808080808080ull) != 0)
            break;
        i += 8;
    }
    while (i < size && in[i] < 0x80)
        ++i;
    return i;
}

bool IsAsciiLetter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool CanDecode(const std::string& charset) {
    const iconv_t cd = iconv_open("UTF-8", charset.c_str());
    if (cd == reinterpret_cast<iconv_t>(-1))
        return false;
    iconv_close(cd);
    return true;
}

} // namespace

std::string CharsetForLabel(std::string_view label) {
    label = TrimBlanks(label);
    std::string key;
    key.reserve(label.size());
    for (char c : label)
        key.push_back(Lower(c));
    const auto& table = LabelTable();
    const auto it = table.find(key);
    return it == table.end() ? std::string() : it->second;
}

std::string CharsetFromContentType(std::string_view contentType) {
    std::size_t pos = contentType.find(';');
    while (pos != std::string_view::npos) {
        const std::size_t next = contentType.find(';', pos + 1);
        std::string_view parameter =
            contentType.substr(pos + 1, next == std::string_view::npos ? next : next - pos - 1);
        pos = next;
        const std::size_t eq = parameter.find('=');
        if (eq == std::string_view::npos)
            continue;
        const std::string_view name = TrimBlanks(parameter.substr(0, eq));
        if (name.size() != 7 || !StartsWithNoCase(name, 0, "charset"))
            continue;
        std::string_view value = TrimBlanks(parameter.substr(eq + 1));
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
            value = value.substr(1, value.size() - 2);
        return CharsetForLabel(value);
    }
    return {};
}

std::string CharsetFromMeta(std::string_view bytes) {
    const std::string_view s = bytes.substr(0, 4096);
    for (std::size_t pos = 0; pos < s.size();) {
        if (s[pos] != '<') {
            ++pos;
            continue;
        }
        if (s.compare(pos, 4, "<!--") == 0) {
            const std::size_t end = s.find("-->", pos + 2);
            if (end == std::string_view::npos)
                return {};
            pos = end + 3;
        } else if (StartsWithNoCase(s, pos, "<meta") && pos + 5 < s.size() &&
                   (IsBlank(static_cast<unsigned char>(s[pos + 5])) || s[pos + 5] == '/')) {
            pos += 6;
            if (std::string charset = MetaCharset(s, pos); !charset.empty())
                return charset;
        } else if (pos + 1 < s.size() && (IsAsciiLetter(s[pos + 1]) ||
                                          (s[pos + 1] == '/' && pos + 2 < s.size() && IsAsciiLetter(s[pos + 2])))) {
            // Any other tag: skip its name and attributes, so that a "<meta" inside a value is not taken.
            while (pos < s.size() && !IsBlank(static_cast<unsigned char>(s[pos])) && s[pos] != '>')
                ++pos;
            Attribute a;
            while (NextAttribute(s, pos, a)) {
            }
            ++pos;
        } else if (pos + 1 < s.size() && (s[pos + 1] == '!' || s[pos + 1] == '/' || s[pos + 1] == '?')) {
            const std::size_t end = s.find('>', pos + 1);
            if (end == std::string_view::npos)
                return {};
            pos = end + 1;
        } else {
            ++pos;
        }
    }
    return {};
}

Utf8Tally TallyUtf8(std::string_view bytes, bool stopAtInvalid) {
    const auto* in = reinterpret_cast<const unsigned char*>(bytes.data());
    const std::size_t size = bytes.size();
    Utf8Tally tally;
    for (std::size_t i = 0; i < size;) {
        i = SkipAscii(in, size, i);
        if (i >= size)
            break;
        const Utf8Step step = ReadUtf8Sequence(in, size, i);
        const bool whole = step.whole;
        const std::size_t j = step.next;
        ++(whole ? tally.valid : tally.invalid);
        if (!whole && stopAtInvalid)
            break;
        i = j;
    }
    return tally;
}

bool IsWellFormedGb18030(std::string_view bytes) {
    const auto* in = reinterpret_cast<const unsigned char*>(bytes.data());
    const std::size_t size = bytes.size();
    for (std::size_t i = 0; i < size;) {
        i = SkipAscii(in, size, i);
        if (i >= size)
            break;
        const unsigned b = in[i];
        if (b == 0x80 || b == 0xFF || i + 1 >= size)
            return false;
        const unsigned b2 = in[i + 1];
        if (b2 >= 0x40 && b2 <= 0xFE && b2 != 0x7F) {
            i += 2;
        } else if (b2 >= 0x30 && b2 <= 0x39 && i + 3 < size && in[i + 2] >= 0x81 && in[i + 2] <= 0xFE &&
                   in[i + 3] >= 0x30 && in[i + 3] <= 0x39) {
            i += 4;
        } else {
            return false;
        }
    }
    return true;
}

std::string DetectCharset(std::string_view bytes) {
    // Only bytes outside ASCII tell charsets apart (and ESC the ISO-2022 forms), so the sample
    // starts at the first of them: a long head of markup and scripts would otherwise fill it. Such
    // a byte always starts a character in every charset read here (their trail bytes follow a
    // lead byte >= 0x81). 64 KiB is far more text than detection needs, and it bounds the cost on
    // a page of any size.
    constexpr std::size_t kSample = 64 * 1024;
    const auto first = std::find_if(bytes.begin(), bytes.end(),
                                    [](char c) { return static_cast<unsigned char>(c) >= 0x80 || c == 0x1B; });
    if (first == bytes.end())
        return {};
    std::string_view sample = bytes.substr(static_cast<std::size_t>(first - bytes.begin()), kSample);
    // Well-formed UTF-8 outside ASCII is UTF-8 beyond reasonable doubt (text in a legacy CJK or
    // Latin charset all but never is), and uchardet, given a short page, may call a few UTF-8
    // characters something else. The sample may end inside a character: that part is not judged.
    std::string_view whole = sample;
    if (sample.size() == kSample) {
        std::size_t cut = sample.size();
        while (cut > 0 && cut > sample.size() - 4 && (static_cast<unsigned char>(sample[cut - 1]) & 0xC0) == 0x80)
            --cut;
        if (cut > 0 && static_cast<unsigned char>(sample[cut - 1]) >= 0xC0)
            --cut;
        whole = sample.substr(0, cut);
    }
    if (const Utf8Tally tally = TallyUtf8(whole, true); tally.valid > 0 && tally.invalid == 0)
        return "UTF-8";

    std::unique_ptr<uchardet, decltype(&uchardet_delete)> detector(uchardet_new(), &uchardet_delete);
    if (!detector)
        return {};
    if (uchardet_handle_data(detector.get(), sample.data(), sample.size()) != 0)
        return {};
    uchardet_data_end(detector.get());
    const char* found = uchardet_get_charset(detector.get());
    if (found == nullptr || *found == '\0')
        return {};
    std::string charset = CharsetForLabel(found);
    if (charset.empty() && CanDecode(found))
        charset = found; // EUC-TW and the like: iconv knows them by uchardet's name
    if (charset == "UTF-16LE" || charset == "UTF-16BE")
        return {}; // markup that reads as ASCII is no UTF-16
    // charset may be UTF-8 here: mostly UTF-8 with a bad byte or two. It is believed only when the
    // good sequences outnumber the bad ones (two GBK bytes can form one UTF-8 character by chance).
    if (charset == "UTF-8") {
        const Utf8Tally tally = TallyUtf8(whole, false);
        if (tally.valid > tally.invalid)
            return charset;
    }
    // The pages met here are mostly Chinese. uchardet reads a short stretch of GBK as anything at
    // times, and a stretch of GBK as some single-byte charset often, so well-formed GB18030 keeps
    // the code page unless the sample is long enough to trust and uchardet names another
    // multi-byte charset.
    constexpr std::size_t kTrustedSample = 16; // bytes outside ASCII: eight Chinese characters
    const bool multiByte = charset == "UTF-8" || charset.rfind("BIG5", 0) == 0 || charset == "CP932" ||
                           charset == "SHIFT_JIS" || charset.rfind("EUC-", 0) == 0 || charset == "CP949" ||
                           charset.rfind("ISO-2022", 0) == 0;
    const auto highBytes = static_cast<std::size_t>(
        std::count_if(whole.begin(), whole.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; }));
    if ((!multiByte || highBytes < kTrustedSample || charset == "UTF-8") && IsWellFormedGb18030(whole))
        return "GB18030";
    return charset;
}

} // namespace gleaner
