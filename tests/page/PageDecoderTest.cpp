// PageDecoder: where a page's charset is taken from, which evidence wins, and what becomes of bad
// bytes; the meta pre-scan; the [网页编码] values.

#include "page/PageDecoder.h"
#include "page/CharsetSniffing.h"
#include "text/Charset.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace gleaner {
namespace {

// The UTF-8 text in another charset, as a server in that charset would send it.
Bytes In(const char* charset, std::string_view utf8) {
    // Tests DecodePage, which turns a page's bytes and Content-Type header into GB18030 text plus
    // the name of the charset it chose. It also tests the meta pre-scan, the Content-Type parser
    // and ParseCharsetChoice. Evidence is tried in order: a byte-order mark, the header's charset,
    // a meta tag, then detection from the bytes. A label the bytes plainly contradict gives way to
    // detection, and with nothing to go on the code page GB18030 is used. An optional site string
    // carries a detected charset from page to page, a forced or raw choice ignores all evidence,
    // and bad sequences mostly become U+FFFD.
    Bytes out;
    // EXPECT_TRUE is used because gtest's ASSERT macros only work in functions returning void; the
    // message names the charset and text that failed to convert.
    EXPECT_TRUE(ConvertCharset("UTF-8", charset, utf8, out)) << charset << ": " << utf8;
    return out;
}

const Text kFffd = "\x84\x31\xA4\x37"; // U+FFFD in GB18030

const std::string kUtf8Bom = "\xEF\xBB\xBF";

// A choice that forces the named charset whatever the bytes or the header say.
CharsetChoice Forced(const char* name) {
    return {CharsetChoice::Kind::Forced, name};
}

TEST(PageDecoderTest, EachWayOfDeclaringAndEachOverruling) {
    struct Case {
        const char* what;
        Bytes bytes;
        std::string contentType;
        Text expected;
        std::string charset;
    };
    const char* const title = "<p>无缘清华北大</p>";
    const Text titleText = FromUtf8(title);
    const char* const big5Title = "<p>無緣清華北大</p>";
    const Text big5Text = FromUtf8(big5Title);
    const std::string metaBig5 = "<html><head><meta charset=\"big5\"></head>";
    const std::string pragmaBig5 =
        "<html><head><META HTTP-EQUIV='Content-Type' CONTENT='text/html; charset=big5'></head>";
    // Each case gives the bytes, the header, the expected text and the charset DecodePage reports.
    // Names come back canonical: gbk and gb2312 as GB18030, big5 as BIG5-HKSCS, shift_jis as
    // CP932, euc-kr as CP949 and latin1 as CP1252. A BOM is stripped from the text, while a meta
    // tag stays in it.
    const std::vector<Case> cases = {
        {"UTF-8 with BOM", kUtf8Bom + title, "", titleText, "UTF-8"},
        {"UTF-16LE with BOM", "\xFF\xFE" + In("UTF-16LE", title), "", titleText, "UTF-16LE"},
        {"UTF-16BE with BOM", "\xFE\xFF" + In("UTF-16BE", title), "", titleText, "UTF-16BE"},
        {"UTF-8 in the header only", title, "text/html; charset=UTF-8", titleText, "UTF-8"},
        {"GBK in the header only", In("GBK", title), "text/html;charset=\"gbk\"", titleText, "GB18030"},
        {"Big5 in the header only", In("BIG5", big5Title), "text/html; charset=big5", big5Text, "BIG5-HKSCS"},
        {"meta charset", metaBig5 + In("BIG5", big5Title), "text/html", FromUtf8(metaBig5) + big5Text, "BIG5-HKSCS"},
        {"meta http-equiv", pragmaBig5 + In("BIG5", big5Title), "", FromUtf8(pragmaBig5) + big5Text, "BIG5-HKSCS"},
        {"GB2312 in a meta", "<meta charset=gb2312>" + In("GBK", title), "", "<meta charset=gb2312>" + titleText,
         "GB18030"},
        {"Shift_JIS in a meta", "<meta charset=shift_jis>" + In("CP932", "<p>東京都</p>"), "",
         "<meta charset=shift_jis>"_t + "<p>東京都</p>"_t, "CP932"},
        {"EUC-KR in the header", In("CP949", "<p>서울</p>"), "text/html; charset=euc-kr", "<p>서울</p>"_t, "CP949"},
        {"latin1 is windows-1252", "<p>Caf\xE9 \x80</p>", "text/html; charset=latin1", "<p>Café €</p>"_t, "CP1252"},
        {"the BOM beats the header", kUtf8Bom + title, "text/html; charset=gbk", titleText, "UTF-8"},
        {"the header beats the meta", metaBig5 + title, "text/html; charset=utf-8", FromUtf8(metaBig5) + titleText,
         "UTF-8"},
        {"an unknown header charset leaves the meta", metaBig5 + In("BIG5", big5Title), "text/html; charset=foo",
         FromUtf8(metaBig5) + big5Text, "BIG5-HKSCS"},
        {"a page labelled gb2312 that is UTF-8", "<meta charset=\"gb2312\">" + std::string(title), "",
         "<meta charset=\"gb2312\">" + titleText, "UTF-8"},
        {"a header saying GBK over UTF-8", title, "text/html; charset=GBK", titleText, "UTF-8"},
        {"a page labelled UTF-8 that is GBK", In("GBK", title), "text/html; charset=utf-8", titleText, "GB18030"},
        {"meta charset=foo: detection", "<meta charset=foo>" + std::string(title), "", "<meta charset=foo>" + titleText,
         "UTF-8"},
        {"content without http-equiv is no declaration",
         "<meta content='text/html; charset=big5'>" + std::string(title), "",
         "<meta content='text/html; charset=big5'>" + titleText, "UTF-8"},
        {"UTF-8 detected", title, "", titleText, "UTF-8"},
        {"Big5 detected", In("BIG5", "<p>學生們在圖書館裡讀書，準備考試。</p>"), "",
         "<p>學生們在圖書館裡讀書，準備考試。</p>"_t, "BIG5-HKSCS"},
        {"GBK detected", In("GBK", "<p>新闻中心本地要闻经济社会文化教育科技体育健康旅游城市发展</p>"), "",
         "<p>新闻中心本地要闻经济社会文化教育科技体育健康旅游城市发展</p>"_t, "GB18030"},
        {"too short to detect: the code page", "<b>\xD6\xD0</b>", "", "<b>中</b>"_t, "GB18030"},
        {"nothing outside ASCII", "<p>plain</p>", "", "<p>plain</p>", "GB18030"},
        {"an empty page", "", "text/html; charset=utf-8", "", "UTF-8"},
        {"an empty page, nothing declared", "", "", "", "GB18030"},
    };
    // The later cases show the overruling. A BOM beats the header, the header beats the meta, and
    // an unknown header charset falls back to the meta. A label the bytes contradict yields to
    // detection. Text too short to detect, plain ASCII or an empty page falls to GB18030 unless
    // the header names a charset.
    for (const Case& c : cases) {
        const DecodedPage page = DecodePage(c.bytes, c.contentType);
        EXPECT_EQ(page.text, c.expected) << c.what;
        EXPECT_EQ(page.charset, c.charset) << c.what;
    }
}

TEST(PageDecoderTest, ASitesUndeclaredCharsetIsFoundOnceAndKept) {
    const char* const big5 = "<p>學生們在圖書館裡讀書，準備考試。</p>";
    const char* const gbk = "<p>新闻中心本地要闻经济社会文化教育科技体育健康旅游城市发展</p>";
    // The site string starts empty. DecodePage fills it when it has to detect, and reads it when a
    // later page gives detection too little to go on.
    std::string site;
    // The first page that says nothing is detected, and the finding kept.
    DecodedPage page = DecodePage(In("BIG5", big5), "text/html", {}, &site);
    EXPECT_EQ(page.charset, "BIG5-HKSCS");
    EXPECT_EQ(site, "BIG5-HKSCS");
    // A later page too short to detect is read in it ("中文" in Big5: detection alone calls it the
    // code page).
    ASSERT_EQ(DecodePage(In("BIG5", "<b>中文</b>"), "").charset, "GB18030");
    page = DecodePage(In("BIG5", "<b>中文</b>"), "", {}, &site);
    EXPECT_EQ(page.text, "<b>中文</b>"_t);
    EXPECT_EQ(page.charset, "BIG5-HKSCS");
    // A page in ASCII alone, or one that declares its charset, leaves the finding as it was.
    DecodePage("<p>plain</p>", "", {}, &site);
    DecodePage(gbk, "text/html; charset=utf-8", {}, &site);
    EXPECT_EQ(site, "BIG5-HKSCS");

    // Bytes that plainly contradict the finding are detected again, and the new finding kept.
    const struct {
        const char* what;
        std::string known;
        Bytes bytes;
        Text expected;
        std::string charset;
    } contradicted[] = {
        {"UTF-8 where GBK was found", "GB18030", gbk, FromUtf8(gbk), "UTF-8"},
        {"GBK where UTF-8 was found", "UTF-8", In("GBK", gbk), FromUtf8(gbk), "GB18030"},
        {"UTF-8 where Big5 was found", "BIG5-HKSCS", big5, FromUtf8(big5), "UTF-8"},
    };
    // Each case presets site and feeds bytes that cannot be in that charset. For example, with
    // site at GB18030, the UTF-8 bytes of gbk decode as UTF-8 and site becomes UTF-8.
    for (const auto& c : contradicted) {
        site = c.known;
        page = DecodePage(c.bytes, "", {}, &site);
        EXPECT_EQ(page.text, c.expected) << c.what;
        EXPECT_EQ(page.charset, c.charset) << c.what;
        EXPECT_EQ(site, c.charset) << c.what;
    }
}

TEST(PageDecoderTest, BadSequencesBecomeReplacementCharactersAndNothingIsCut) {
    struct Case {
        const char* what;
        Bytes bytes;
        std::string contentType;
        Text expected;
    };
    // Every bad spot becomes kFffd and the text around it is kept whole. A stray byte gives one, a
    // surrogate encoded in UTF-8 gives one per byte (three), an overlong two-byte form gives two,
    // and an unfinished sequence at the end gives one.
    const std::vector<Case> cases = {
        {"UTF-8: a stray byte", "<p>中\xFF文</p>", "text/html; charset=utf-8", "<p>中"_t + kFffd + "文</p>"_t},
        // A sequence that breaks off is one U+FFFD, and the byte that broke it is read again.
        {"UTF-8: a cut sequence", "中\xE6\x96<i>", "text/html; charset=utf-8", "中"_t + kFffd + "<i>"},
        {"UTF-8: a surrogate", "无缘清华北大a\xED\xA0\x80z", "text/html; charset=utf-8",
         "无缘清华北大a"_t + kFffd + kFffd + kFffd + "z"},
        {"UTF-8: an overlong form", "无缘清华北大a\xC0\xAFz", "text/html; charset=utf-8",
         "无缘清华北大a"_t + kFffd + kFffd + "z"},
        {"UTF-8: cut at the end", "无缘清华北大\xE6\x96", "text/html; charset=utf-8", "无缘清华北大"_t + kFffd},
        {"UTF-8 undeclared: a stray byte", "<p>无缘清华北大\xFF，最后进了本地的师范学院。</p>", "",
         "<p>无缘清华北大"_t + kFffd + "，最后进了本地的师范学院。</p>"_t},
        {"Big5: a byte that starts nothing", In("BIG5", "中") + "\xA4 " + In("BIG5", "文<p>"),
         "text/html; charset=big5", "中"_t + kFffd + " 文<p>"_t},
        {"Big5: cut at the end", In("BIG5", "中文") + "\xA4", "text/html; charset=big5", "中文"_t + kFffd},
        {"UTF-16LE: a lone surrogate",
         "\xFF\xFE" + In("UTF-16LE", "中") + std::string("\x00\xD8", 2) + In("UTF-16LE", "文"), "",
         "中"_t + kFffd + "文"_t},
        {"UTF-16LE: an odd last byte", "\xFF\xFE" + In("UTF-16LE", "中") + "x", "", "中"_t + kFffd},
        // Bytes the code page takes pass as they are: the text rules keep them.
        {"GBK: bad bytes pass", "\xD6\xD0\xFF\xCE\xC4", "text/html; charset=gbk", "\xD6\xD0\xFF\xCE\xC4"},
        {"a zero byte is text", std::string("a\0b", 3), "text/html; charset=utf-8", std::string("a\0b", 3)},
    };
    // Under Big5 a lead byte followed by a space gives one replacement and the space is kept. In
    // UTF-16LE a lone surrogate unit and an odd trailing byte each give one. Under GBK bad bytes
    // pass unchanged, and a zero byte stays in the text.
    for (const Case& c : cases)
        EXPECT_EQ(DecodePage(c.bytes, c.contentType).text, c.expected) << c.what;
}

TEST(PageDecoderTest, Utf8ConversionAgreesWithTheCodePageOnEveryKindOfCharacter) {
    // Long enough to cross many of the conversion's blocks, with characters of one to four bytes
    // falling on every block edge.
    const std::string pieces[] = {"a", "é", "中", "€", "😀", "<p>", "\xEE\x80\x80" /* U+E000 */, "·", "ｱ", "\n"};
    // The index (k*7 + k/13) mod 10 walks the ten pieces in a shifting order, so each kind lands
    // at many offsets. For example k=0 gives a, k=1 gives the middle dot, and k=13 gives (91+1)
    // mod 10 = 2, the CJK piece. The loop stops once the text reaches 300000 bytes.
    std::string utf8;
    for (int k = 0; utf8.size() < 300000; ++k)
        utf8 += pieces[(k * 7 + k / 13) % std::size(pieces)];
    const DecodedPage page = DecodePage(utf8, "text/html; charset=utf-8");
    // The decoded text must equal FromUtf8 of the same input and convert back to identical bytes,
    // so nothing is lost or shifted at block edges.
    EXPECT_EQ(page.text, FromUtf8(utf8));
    EXPECT_EQ(ToUtf8(page.text), utf8);
    // The UTF-8 form of U+FFFD maps to kFffd, and a four-byte character maps to its own four-byte
    // GB18030 form.
    EXPECT_EQ(FromUtf8Replacing("\xEF\xBF\xBD"), kFffd);
    EXPECT_EQ(FromUtf8Replacing("😀"), "\x94\x39\xFC\x36");
    // A character of the range the code page lends to raw bytes gets its own bytes, not a raw byte.
    EXPECT_EQ(FromUtf8Replacing("\xF4\x8F\xBE\x80"), "\xE3\x32\x8D\x38");
}

TEST(PageDecoderTest, ForcedAndRawChoicesIgnoreWhatThePageSays) {
    const std::string utf8Page = "<meta charset=utf-8><p>无缘清华北大</p>";
    const Bytes big5Page = "<meta charset=utf-8>" + In("BIG5", "<p>無緣清華北大</p>");

    // Forcing Big5 decodes the body as Big5 even though both the header and the meta say utf-8,
    // and BIG5-HKSCS is reported.
    DecodedPage page = DecodePage(big5Page, "text/html; charset=utf-8", Forced("BIG5-HKSCS"));
    EXPECT_EQ(page.text, "<meta charset=utf-8><p>無緣清華北大</p>"_t);
    EXPECT_EQ(page.charset, "BIG5-HKSCS");

    // Forcing GB18030 on UTF-8 bytes takes them as GB18030 text, and they come through unchanged.
    page = DecodePage(utf8Page, "", Forced("GB18030"));
    EXPECT_EQ(page.text, utf8Page);
    EXPECT_EQ(page.charset, "GB18030");

    // Forcing UTF-8 ignores the gbk header yet still drops the BOM from the text.
    page = DecodePage(kUtf8Bom + utf8Page, "text/html; charset=gbk", Forced("UTF-8"));
    EXPECT_EQ(page.text, FromUtf8(utf8Page));

    // A raw choice keeps every byte, BOM included, and reports an empty charset.
    page = DecodePage(kUtf8Bom + utf8Page, "text/html; charset=gbk", {CharsetChoice::Kind::Raw, {}});
    EXPECT_EQ(page.text, kUtf8Bom + utf8Page);
    EXPECT_EQ(page.charset, "");
}

TEST(PageDecoderTest, MetaPrescan) {
    struct Case {
        std::string head;
        std::string charset;
    };
    // CharsetFromMeta returns the canonical name from the first usable meta, or an empty string
    // when none is found.
    const std::vector<Case> cases = {
        {"<meta charset=\"utf-8\">", "UTF-8"},
        {"<META CHARSET=GBK>", "GB18030"},
        {"<meta charset='  Big5 '/>", "BIG5-HKSCS"},
        {"<meta http-equiv=\"content-type\" content=\"text/html; charset=gb2312\">", "GB18030"},
        {"<meta content=\"text/html;charset='x-gbk'\" http-equiv=\"Content-Type\">", "GB18030"},
        {"<meta content=\"text/html; charset=gb2312\">", ""},                  // no http-equiv
        {"<meta http-equiv=\"refresh\" content=\"0; charset=gbk\">", ""},      // not Content-Type
        {"<!-- <meta charset=gbk> --><meta charset=utf-8>", "UTF-8"},          // comments are skipped
        {"<div title='<meta charset=gbk>'><meta charset=big5>", "BIG5-HKSCS"}, // so are other tags' values
        {"<meta charset=utf-16le>", "UTF-8"},                                  // markup read as ASCII
        {"<meta charset=foo><meta charset=gbk>", "GB18030"},
        {"<meta charset=gbk charset=utf-8>", "GB18030"}, // the first of repeated attributes counts
        {"<meta name=x>", ""},
        {"<meta charset=\"gbk", ""}, // cut short
        {std::string(4096, ' ') + "<meta charset=gbk>", ""},
        {std::string(4000, ' ') + "<meta charset=gbk>", "GB18030"},
    };
    // A meta placed after 4096 spaces lies beyond the scan, while one after 4000 is still found.
    for (const Case& c : cases)
        EXPECT_EQ(CharsetFromMeta(c.head + "<p>x</p>"), c.charset) << c.head.substr(0, 80);

    // The parameter name is matched case-insensitively; quotes and spaces are stripped, the value
    // stops at the next semicolon, and a missing or unknown charset gives an empty string.
    EXPECT_EQ(CharsetFromContentType("text/html; charset=\"UTF-8\""), "UTF-8");
    EXPECT_EQ(CharsetFromContentType("text/html; Charset = gbk ; q=1"), "GB18030");
    EXPECT_EQ(CharsetFromContentType("text/html"), "");
    EXPECT_EQ(CharsetFromContentType("text/html; charset=foo"), "");
}

TEST(PageDecoderTest, ParseCharsetChoice) {
    using Kind = CharsetChoice::Kind;
    struct Case {
        Text value;
        Kind kind;
        std::string name;
    };
    // Blank text and 自动, trimmed of surrounding spaces, mean Auto, and 原样 means Raw. Any charset
    // name the converter knows is Forced under its canonical name, including a name only iconv
    // knows.
    const std::vector<Case> known = {
        {"", Kind::Auto, ""},
        {"自动"_t, Kind::Auto, ""},
        {" 自动 "_t, Kind::Auto, ""},
        {"原样"_t, Kind::Raw, ""},
        {"UTF-8", Kind::Forced, "UTF-8"},
        {"utf8", Kind::Forced, "UTF-8"},
        {"GBK", Kind::Forced, "GB18030"},
        {"gb2312", Kind::Forced, "GB18030"},
        {"BIG5", Kind::Forced, "BIG5-HKSCS"},
        {"latin1", Kind::Forced, "CP1252"},
        {"euc-jp-ms", Kind::Forced, "EUC-JP-MS"}, // known to iconv only
    };
    for (const Case& c : known) {
        const auto choice = ParseCharsetChoice(c.value);
        ASSERT_TRUE(choice.has_value()) << ToUtf8(c.value);
        EXPECT_EQ(choice->kind, c.kind) << ToUtf8(c.value);
        EXPECT_EQ(choice->name, c.name) << ToUtf8(c.value);
    }
    // An unknown name, or a known one with a trailing newline, gives no choice at all rather than
    // a fallback.
    for (const Text& unknown : {Text("foo"), Text("utf-9"), "中文"_t, Text("UTF-8\n")})
        EXPECT_FALSE(ParseCharsetChoice(unknown).has_value()) << ToUtf8(unknown);
}

} // namespace
} // namespace gleaner
