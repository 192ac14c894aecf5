/*
 * Tests how field cleaning settings are read and applied. ParseFieldCleaning reads column lists
 * and replacement lines into a FieldCleaning and collects warnings. StripTags turns HTML into
 * plain text, CleanBodyHtml sanitises HTML and rewrites addresses, ApplyReplacements rewrites a
 * cell within a size bound, and ProcessRow applies all of these to a row's cells. Addresses go
 * through MarkingResolve, whose output records the text and base it was given, so expected strings
 * show exactly which attributes were resolved.
 */
#include "page/FieldCleaning.h"

#include <gtest/gtest.h>

#include <map>

using namespace gleaner;

namespace {

// Stands in for the address resolver: marks what it was asked, so a test sees which attributes
// went through it, with which base and which (decoded) text. Non-web schemes give nothing.
std::string MarkingResolve(std::string_view base, const Text& captured) {
    // rfind at position 0 is a prefix test. Returning an empty string declines the address, and
    // CleanBodyHtml then keeps it as written, as the mailto case shows.
    if (captured.rfind("mailto:", 0) == 0)
        return {};
    return "http://abs/" + std::string(captured) + "#" + std::string(base);
}
const AddressResolver kResolve = MarkingResolve;
const std::string kPage = "http://site/a/b.html";

// Every CleanBody case uses kPage as the base, and links are kept unless unwrapLinks is asked for.
Text Clean(const Text& html, bool unwrapLinks = false) {
    return CleanBodyHtml(html, kPage, kResolve, unwrapLinks);
}

// ParseFieldCleaning asks for each key through a callback. This callback looks the key up in the
// map as UTF-8 and returns an empty Text when the key is absent, so a missing key reads the same
// as an empty value.
FieldCleaning Parse(const std::map<std::string, Text>& values, std::vector<Text>& warnings) {
    return ParseFieldCleaning(
        [&](std::string_view key) {
            const auto it = values.find(ToUtf8(key));
            return it == values.end() ? Text() : it->second;
        },
        warnings);
}

} // namespace

// A column list becomes a bitmask with bit k-1 for column k, so "1,3" gives 0b101 and "2 ， 15"
// gives bits 1 and 14. Full-width commas, blanks, CR/LF, empty items and repeats pass silently.
// Each 0, 16, non-number, negative or zero-padded number such as 007 costs one warning, so
// "1,16,3x,007" keeps only column 1 and gives three warnings.
TEST(FieldCleaning, ColumnLists) {
    const struct {
        const char* value;
        std::uint16_t columns;
        std::size_t warnings;
    } cases[] = {
        {"", 0, 0},          {"1,3", 0b101, 0},          {" 2 ， 15 ,,\r\n", (1u << 1) | (1u << 14), 0},
        {"0,16,a,-1", 0, 4}, {"1,16,3x,007,  ", 0b1, 3}, {"1，2,1", 0b11, 0},
    };
    for (const auto& c : cases) {
        std::vector<Text> warnings;
        EXPECT_EQ(ParseColumnList("解码实体"_t, FromUtf8(c.value), warnings), c.columns) << c.value;
        EXPECT_EQ(warnings.size(), c.warnings) << c.value;
    }
    // The warning names the key in brackets, quotes the rejected number and gives the valid range,
    // 1 to 15.
    std::vector<Text> warnings;
    ParseColumnList("去除标签"_t, "16"_t, warnings);
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_EQ(warnings[0], "[去除标签] 中的列号“16”无效（应为 1 到 15），已忽略"_t);
}

TEST(FieldCleaning, ParsesTheKeys) {
    std::vector<Text> warnings;
    const FieldCleaning c =
        Parse({{"解码实体", "1,2"_t},
               {"去除标签", "1"_t},
               {"清理正文", "3"_t},
               {"去除链接", "1"_t},
               {"替换内容", "\r\n原文=>译文\r\nre:(\\d+)年=>$1-\r\n\r\n没有箭头\r\n=>空\r\nre:(a=>b\r\na=>b=>c"_t}},
              warnings);
    // "1,2" gives 0b11 and "3" gives 0b100, the same bitmask form as ParseColumnList.
    EXPECT_EQ(c.decodeColumns, 0b11);
    EXPECT_EQ(c.stripTagColumns, 0b1);
    EXPECT_EQ(c.cleanBodyColumns, 0b100);
    // The value 1 sets unwrapLinks. The later case shows that the value 2 leaves it false, costs
    // one warning, and leaves the whole FieldCleaning Empty.
    EXPECT_TRUE(c.unwrapLinks);
    ASSERT_EQ(c.replacements.size(), 3u);
    EXPECT_EQ(c.replacements[0].from, "原文"_t);
    EXPECT_EQ(c.replacements[0].to, "译文"_t);
    EXPECT_FALSE(c.replacements[0].regex);
    EXPECT_EQ(c.replacements[1].from, "(\\d+)年"_t);
    EXPECT_TRUE(c.replacements[1].regex);
    EXPECT_EQ(c.replacements[2].from, "a");
    EXPECT_EQ(c.replacements[2].to, "b=>c");
    ASSERT_EQ(warnings.size(), 3u);
    EXPECT_EQ(warnings[0], "[替换内容] 第5行缺少“=>”，已忽略"_t);
    EXPECT_EQ(warnings[1], "[替换内容] 第6行的“=>”前没有内容，已忽略"_t);
    // Only the fixed prefix of the regex warning is compared, so the text that follows it is not
    // pinned.
    EXPECT_EQ(Left(warnings[2], static_cast<int>("[替换内容] 第7行的正则表达式有误（"_t.size())),
              "[替换内容] 第7行的正则表达式有误（"_t);

    warnings.clear();
    const FieldCleaning none = Parse({{"去除链接", "2"_t}}, warnings);
    EXPECT_TRUE(none.Empty());
    EXPECT_FALSE(none.unwrapLinks);
    EXPECT_EQ(warnings.size(), 1u);
}

// StripTags keeps references such as &nbsp; and &#12288; as written instead of decoding them. It
// collapses runs of source white space to one blank and turns br, block tags and table rows into
// CRLF breaks, dropping blank lines. Leading full-width blank pairs are trimmed. Comments, script
// and style vanish with their content, and an unclosed one hides everything after it. A < that
// starts no tag stays as text, while textarea content is kept as text.
TEST(FieldCleaning, StripTags) {
    const struct {
        const char* name;
        Text in, out;
    } cases[] = {
        {"title with reference left alone", "<h1 class=\"t\">新&nbsp;闻</h1>"_t, "新&nbsp;闻"_t},
        {"inline tags join", "<a href=\"/x\">贴</a><b>吧</b>"_t, "贴吧"_t},
        {"source white space is a blank", "  one\n\t two  \r\n three ", "one two three"},
        {"br and blocks break lines", "a<br>b<br/><BR >c<p>d</p><div>e</div>f", "a\r\nb\r\nc\r\nd\r\ne\r\nf"},
        {"blank lines collapse", "<p>a</p>\n\n<p> </p><p>&#12288;</p><br><br>\n<p>b</p>", "a\r\n&#12288;\r\nb"},
        {"full-width blanks trimmed", "<p>\xA1\xA1\xA1\xA1" + "正文</p>"_t, "正文"_t},
        {"table cells", "<table><tr><td>a</td><td>b</td></tr><tr><th>c</th><td>d</td></tr></table>", "a b\r\nc d"},
        {"comments", "a<!-- <p>x</p> -->b<!---->c<!-->d<!--x--!>e", "abcde"},
        {"unclosed comment hides the rest", "a<!-- b <p>c", "a"},
        {"script and style with content", "a<script>if (a<b) document.write('<p>x</p>')</script>b<style>p{}</style>c",
         "abc"},
        {"script never closed", "title<script>var s = '</scrip';", "title"},
        {"quoted > in attribute", "<img alt=\"a>b\" src='x>y'>text", "text"},
        {"less-than as text", "a < b, c <= d, 1<2", "a < b, c <= d, 1<2"},
        {"tag cut off at the end", "text<a href=\"x", "text"},
        {"doctype and processing instruction", "<!DOCTYPE html><?xml version=\"1.0\"?>t", "t"},
        {"end tag only", "</span>a</>b", "ab"},
        {"chinese with tag-like second bytes", "\xC5[<b>\xC5]</b>", "\xC5[\xC5]"},
        {"textarea content is text", "<textarea><b>x</b></textarea>", "<b>x</b>"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(StripTags(c.in), c.out) << c.name;
}

// The output is HTML written out again. Script, style, frames, objects and forms go with their
// content, on* attributes and script addresses are removed, and href, src, data-src and each
// srcset entry pass through the resolver. Tags are closed or split as an HTML tree builder repairs
// them: a stray </p> becomes an empty <p></p>, text inside a table moves before it, and tbody is
// inserted. A full document is reduced to its body content, with the title kept.
TEST(FieldCleaning, CleanBody) {
    const struct {
        const char* name;
        Text in, out;
    } cases[] = {
        {"plain paragraphs kept", "<p>第一段</p><p>第二段</p>"_t, "<p>第一段</p><p>第二段</p>"_t},
        {"scripts and styles go with content",
         "<p>a</p><script type=\"text/javascript\">var x = \"<p>\";</script><style>p{color:red}</style><p>b</p>",
         "<p>a</p><p>b</p>"},
        {"frames, objects, forms go",
         "a<iframe src=\"//ads\"><p>x</p></iframe><object data=\"f.swf\"><param name=\"m\"></object>"
         "<embed src=\"f.swf\"><form action=\"/s\"><input name=\"q\"></form>b",
         "ab"},
        {"comments go", "a<!-- 广告开始 -->b<!-- 结束 -->"_t, "ab"},
        {"event attributes go", "<img src=\"http://x/p.jpg\" onerror=\"alert(1)\" ONload=x alt=\"图\">"_t,
         "<img src=\"http://abs/http://x/p.jpg#http://site/a/b.html\" alt=\"图\">"_t},
        {"javascript addresses go",
         "<a href=\"javascript:void(0)\">a</a><a href=\" JaVa\tScRiPt:alert(1)\">b</a><a href=\"vbscript:x\">c</a>",
         "<a>a</a><a>b</a><a>c</a>"},
        {"relative addresses made absolute", "<a href=\"../c.html?x=1&amp;y=2\">链接</a><img src=\"/img/1.jpg\">"_t,
         "<a href=\"http://abs/../c.html?x=1&amp;y=2#http://site/a/b.html\">链接</a>"
         "<img src=\"http://abs//img/1.jpg#http://site/a/b.html\">"_t},
        {"an address the resolver cannot take stays", "<a href=\"mailto:a@b.c\">m</a>",
         "<a href=\"mailto:a@b.c\">m</a>"},
        {"srcset and lazy pictures", "<img data-src=\"1.jpg\" srcset=\"s.jpg 1x,l.jpg 2x\">",
         "<img data-src=\"http://abs/1.jpg#http://site/a/b.html\" "
         "srcset=\"http://abs/s.jpg#http://site/a/b.html 1x, http://abs/l.jpg#http://site/a/b.html 2x\">"},
        {"text and attributes escaped", "<p title='say \"hi\" &amp; <go>'>1 &lt; 2 &amp;&amp; a&nbsp;b &gt; c</p>",
         "<p title=\"say &quot;hi&quot; &amp; &lt;go&gt;\">1 &lt; 2 &amp;&amp; a&nbsp;b &gt; c</p>"},
        {"unclosed tags closed", "<div><p>a<b>b", "<div><p>a<b>b</b></p></div>"},
        {"misnested tags mended", "<b>1<i>2</b>3</i>", "<b>1<i>2</i></b><i>3</i>"},
        {"stray end tags dropped", "</div>a</span></p>b", "a<p></p>b"},
        {"script never closed takes the rest", "<p>正文</p><script>document.write('x');<p>more"_t, "<p>正文</p>"_t},
        {"broken script tag trick", "<scr<script>ipt>alert(1)</script>x", "ipt&gt;alert(1)x"},
        {"void elements unclosed", "a<br>b<hr/><img src=\"\">", "a<br>b<hr><img src=\"\">"},
        {"unknown elements kept", "<o:p>x</o:p><custom-tag a=\"1\">y</custom-tag>",
         "<o:p>x</o:p><custom-tag a=\"1\">y</custom-tag>"},
        {"attribute names a browser would not read back dropped", "<p a\"b=1 c=2>x</p>", "<p c=\"2\">x</p>"},
        {"svg keeps its case", "<svg viewBox=\"0 0 1 1\"><foreignObject></foreignObject></svg>",
         "<svg viewBox=\"0 0 1 1\"><foreignObject></foreignObject></svg>"},
        {"svg script goes", "<svg><script>alert(1)</script><a xlink:href=\"javascript:x\">t</a></svg>",
         "<svg><a>t</a></svg>"},
        {"text after a table cell goes before the table", "<table><tr><td>a</td></tr>b</table>",
         "b<table><tbody><tr><td>a</td></tr></tbody></table>"},
        {"text between paragraphs in a list", "<ul><li>一<li>二</ul>尾"_t, "<ul><li>一</li><li>二</li></ul>尾"_t},
        {"textarea and title text escaped", "<textarea>&lt;b&gt; &amp;</textarea><title>a<b</title>",
         "<textarea>&lt;b&gt; &amp;</textarea><title>a&lt;b</title>"},
        {"pre keeps its leading line break", "<pre>\n\ncode</pre>", "<pre>\n\ncode</pre>"},
        {"full document reduced to its body content",
         "<html><head><title>t</title><meta charset=gbk><link rel=stylesheet "
         "href=a.css></head><body><p>x</p></body></html>",
         "<title>t</title><p>x</p>"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Clean(c.in), c.out) << c.name;
}

// Unwrapping removes the a element and its attributes but keeps its children in place.
TEST(FieldCleaning, CleanBodyUnwrapsLinks) {
    EXPECT_EQ(Clean("<p>见<a href=\"/x\" target=_blank>原文<b>链接</b></a>。</p>"_t, true),
              "<p>见原文<b>链接</b>。</p>"_t);
    // Without a resolver addresses stay as written.
    EXPECT_EQ(CleanBodyHtml("<img src=\"a.jpg\">", kPage, AddressResolver(), false), "<img src=\"a.jpg\">");
}

// The cell bytes are in the page's code page rather than UTF-8. The cleaned output must equal the
// input byte for byte, in attribute, text and textarea alike, including a byte that starts no
// character.
TEST(FieldCleaning, CleanBodyKeepsTheCodePage) {
    // GBK text, a character outside GBK (four bytes in the code page) and a byte that starts no
    // character all come back as they were.
    // GBK's user-defined characters (U+E000 on) too, in text, attributes and a textarea.
    const Text text = "中文"_t + "\xF0\x9F\x98\x80"_t + "x\x80y\xAA\xA1\xAA\xA2\xAA\xA3";
    const Text html = "<p title=\"" + text + "\">" + text + "</p><textarea>" + text + "</textarea>";
    EXPECT_EQ(Clean(html), html);
}

// 10,000 unclosed tags with a t before every 1000th give ten t's before end. At most kMaxBodyDepth
// of the tag may be opened in the output, but no text may be lost. 5,000 closed div and p pairs
// never nest deeper than two and must pass unchanged.
TEST(FieldCleaning, CleanBodyDeepNesting) {
    for (const char* tag : {"div", "span", "b", "blockquote"}) {
        std::string in;
        for (int i = 0; i < 10'000; ++i)
            in += std::string("<") + tag + ">" + (i % 1000 == 0 ? "t" : "");
        in += "end";
        const Text out = Clean(in);
        std::size_t opened = 0;
        // The search moves one byte past each hit, so each opening tag is counted once.
        for (std::size_t p = 0; (p = out.find(std::string("<") + tag + ">", p)) != Text::npos; ++p)
            ++opened;
        EXPECT_LE(opened, static_cast<std::size_t>(kMaxBodyDepth)) << tag;
        Text text = StripTags(out);
        // Line breaks are removed before comparing, because div and blockquote are block tags that
        // StripTags turns into CRLF.
        std::erase_if(text, [](char c) { return c == '\r' || c == '\n'; });
        EXPECT_EQ(text, "ttttttttttend") << tag; // every piece of text stays
    }
    // Depth that closes as it goes is no depth: nothing is dropped.
    std::string flat;
    for (int i = 0; i < 5'000; ++i)
        flat += "<div><p>x</p></div>";
    EXPECT_EQ(Clean(flat), flat);
}

TEST(FieldCleaning, CleanBodyLarge) {
    // A 5 MiB body of ordinary paragraphs, with a script in each.
    Text body;
    // Whole paragraphs are appended until the body reaches 5 MiB, so it ends slightly over that
    // size.
    while (body.size() < 5 * 1024 * 1024)
        body += "<p class=\"c\">正文内容 <a href=\"/n/1.html\">链接</a><script>x()</script></p>\n"_t;
    const Text out = Clean(body);
    EXPECT_EQ(out.find("<script"), Text::npos);
    EXPECT_NE(out.find("<a href=\"http://abs//n/1.html#http://site/a/b.html\">"), Text::npos);
}

// Pairs apply in order, each to the previous result, so ab becomes bb and then cc. Plain matches
// go left to right without overlap, so aaaaa with aa→b gives bba. Plain matches only count at
// character boundaries, so a pattern whose bytes occur only across two characters changes nothing.
// Regex replacements take $1/$2 groups and are case sensitive.
TEST(FieldCleaning, Replacements) {
    const struct {
        const char* name;
        std::vector<CellReplacement> pairs;
        Text in, out;
    } cases[] = {
        {"plain, in order", {{"a", "b"}, {"b", "c"}}, "ab", "cc"},
        {"plain, every occurrence", {{"来源：新华社"_t, ""}}, "来源：新华社正文来源：新华社"_t, "正文"_t},
        {"plain, whole characters only", {{"\xC9\xBC", "X"}}, "\xB2\xC9\xBC\xAF", "\xB2\xC9\xBC\xAF"},
        {"plain, no overlap", {{"aa", "b"}}, "aaaaa", "bba"},
        {"regex with groups", {{"(\\d+)-(\\d+)", "$2/$1", true}}, "1-2, 30-40", "2/1, 40/30"},
        {"regex in chinese", {{"编辑[:：](\\S+)"_t, "", true}}, "正文 编辑：张三"_t, "正文 "_t},
        {"regex is case sensitive", {{"ABC", "x", true}}, "abc ABC", "abc x"},
        {"regex without match", {{"z+", "y", true}}, "abc", "abc"},
    };
    for (const auto& c : cases) {
        Text cell = c.in;
        // Both flags start true, so the test sees ApplyReplacements clear them rather than merely
        // leave them alone.
        bool oversized = true, failed = true;
        ApplyReplacements(c.pairs, cell, oversized, failed);
        EXPECT_EQ(cell, c.out) << c.name;
        EXPECT_FALSE(oversized) << c.name;
        EXPECT_FALSE(failed) << c.name;
    }
}

// 2 MiB of a with each a becoming nine would be 18 MiB, over kMaxCellBytes, so that pair is
// skipped and oversized is set. $` inserts all the text before each match and grows past the bound
// too. The following aaaa→b pair still runs, leaving 512 Ki b's.
TEST(FieldCleaning, ReplacementThatGrowsTooMuchKeepsTheCell) {
    const Text big(2 * 1024 * 1024, 'a');
    struct Case {
        const char* name;
        CellReplacement pair;
    } cases[] = {
        {"plain", {"a", "aaaaaaaaa"}},
        {"regex", {"a", "aaaaaaaaa", true}},
        {"regex with the subject before every match", {"a", "$`", true}},
    };
    for (const auto& c : cases) {
        Text cell = big;
        bool oversized = false, failed = false;
        // The second pair still applies: only the one that grew too much is skipped.
        ApplyReplacements({c.pair, {"aaaa", "b"}}, cell, oversized, failed);
        EXPECT_TRUE(oversized) << c.name;
        EXPECT_FALSE(failed) << c.name;
        EXPECT_EQ(cell, Text(big.size() / 4, 'b')) << c.name;
    }
    // Growth up to the bound is fine.
    Text cell(4 * 1024 * 1024, 'a');
    bool oversized = true, failed = true;
    // 4 MiB times four is 16 MiB, which equals kMaxCellBytes exactly; reaching the bound is
    // allowed, and only going past it counts as oversized.
    ApplyReplacements({{"a", "aaaa"}}, cell, oversized, failed);
    EXPECT_FALSE(oversized);
    EXPECT_EQ(cell.size(), kMaxCellBytes);
}

// Per column, entities are decoded first, then tags are stripped or the body is cleaned, then the
// replacements run. The escaped script in cells[1] becomes a real tag and is removed, and re:\s+$
// trims the trailing blanks of cells[0]. Column 3 only gets the replacements, so &amp; stays
// there, and column 4 has no settings and stays empty.
TEST(FieldCleaning, ProcessRow) {
    std::vector<Text> warnings;
    FieldCleaning c = Parse(
        {{"解码实体", "1,2"_t}, {"去除标签", "1"_t}, {"清理正文", "2"_t}, {"替换内容", "新华社=>本站\r\nre:\\s+$=>"_t}},
        warnings);
    ASSERT_TRUE(warnings.empty());
    // resolve is set on the FieldCleaning itself, and ProcessRow passes it the row's page address
    // as base, as the rewritten src in cells[1] shows.
    c.resolve = MarkingResolve;
    std::vector<Text> cells(15);
    cells[0] = "<h1>新&nbsp;闻&lt;b&gt;：新华社</h1>  "_t;
    cells[1] = "<p>正文&nbsp;<img src=\"p.jpg\" onload=\"x()\"></p>&lt;script&gt;alert(1)&lt;/script&gt;"_t;
    cells[2] = "&amp; 新华社 <b>x</b>"_t;
    const RowCleaningReport report = ProcessRow(c, cells, "http://news/1.html");
    EXPECT_TRUE(report.Clean());
    EXPECT_EQ(RowCleaningStatus(report), "");
    // Decoded first, so the escaped tag text becomes a tag and goes with the others.
    EXPECT_EQ(cells[0], "新 闻：本站"_t);
    EXPECT_EQ(cells[1], "<p>正文 <img src=\"http://abs/p.jpg#http://news/1.html\"></p>"_t);
    EXPECT_EQ(cells[2], "&amp; 本站 <b>x</b>"_t);
    EXPECT_EQ(cells[3], "");

    // Fewer cells than columns: only those there are.
    std::vector<Text> two = {"a&amp;b", "<b>x</b>"};
    // A row shorter than the configured columns is processed only as far as it goes, with no
    // error.
    ProcessRow(c, two, "http://news/1.html");
    EXPECT_EQ(two[0], "a&b");
    EXPECT_EQ(two[1], "<b>x</b>");
}

// 6 MiB and 7 MiB of a, tripled, pass the bound, so those cells keep their values. The report
// lists their columns 1-based, as 2 and 4, and the status text names them. short and x contain no
// a and stay as they are. An empty page address is accepted.
TEST(FieldCleaning, ProcessRowReportsOversizedCells) {
    FieldCleaning c;
    c.replacements = {{"a", "aaa"}};
    std::vector<Text> cells = {"short", Text(6 * 1024 * 1024, 'a'), "x", Text(7 * 1024 * 1024, 'a')};
    const RowCleaningReport report = ProcessRow(c, cells, "");
    EXPECT_EQ(report.oversizedColumns, (std::vector<int>{2, 4}));
    EXPECT_EQ(cells[1].size(), 6u * 1024 * 1024);
    EXPECT_EQ(RowCleaningStatus(report), "第2、4列替换后内容过长，已保留原值"_t);
}
