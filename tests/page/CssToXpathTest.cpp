// The CSS translation, checked against what parsel (cssselect's translator over lxml) selects on
// the same small documents, and its refusals.

#include "page/CssToXpath.h"
#include "page/PageRule.h"
#include "page/ParsedPage.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>
#include <libxml/tree.h>
#include <libxml/xpath.h>

#include <sstream>

using namespace gleaner;

namespace {

// Documents whose trees gumbo and lxml build alike (no white space between tags).
const char* const kDocs[] = {
    "<html><head><title>T</title></head><body>"
    "<div id=\"main\" class=\"box wide\"><h1 class=\"title\">Head</h1>"
    "<p class=\"lead\">One <b>bold</b> tail</p><p>Two</p><p lang=\"en-US\" data-x=\"a b\">Three</p>"
    "<ul><li>a</li><li class=\"odd\">b</li><li>c</li><li>d</li><li>e</li></ul><span></span><em>x</em></div>"
    "<div class=\"box\"><a href=\"/1\" rel=\"next page\">L1</a><a href=\"/2.html\" title=\"it's &quot;q&quot;\">L2</a>"
    "<p>Four</p><img src=\"p.png\" alt=\"\"></div>"
    "<form><input type=\"text\" name=\"q\"><input type=\"checkbox\" checked></form>"
    "</body></html>",
    "<html><head></head><body><table><tbody><tr><td>1</td><td>2</td><td>3</td></tr>"
    "<tr><td>4</td><td>5</td><td>6</td></tr></tbody></table><section><h2>A</h2><p>x</p><h2>B</h2><p>y</p><p>z</p>"
    "</section></body></html>",
};

const char* const kSelectors[] = {
    "p", "P", "*", "div p", "div > p", "h1 + p", "h1 ~ p", "li + li", "p, li", "#main", "div#main > ul > li",
    ".box", ".wide.box", "div.box p", "[href]", "[href=\"/1\"]", "[rel~=next]", "[rel~=\"page\"]",
    "[lang|=en]", "[href^=\"/2\"]", "[href$=\".html\"]", "[href*=\"2\"]", "[alt=\"\"]", "[title=\"it's \\\"q\\\"\"]",
    "[data-x~=\"a b\"]", "[href^=\"\"]", "li:first-child", "li:last-child", "p:first-child", "li:nth-child(2)",
    "li:nth-child(odd)", "li:nth-child(even)", "li:nth-child(2n+1)", "li:nth-child(-n+3)", "li:nth-child(3n)",
    "li:nth-child(n+4)", "li:nth-child(0n+5)", "li:nth-child(-2n+5)", "li:nth-last-child(2)", "p:nth-of-type(2)",
    "p:nth-last-of-type(1)", "p:first-of-type", "p:last-of-type", "td:nth-child(2n)", "h2:nth-of-type(2) ~ p",
    "li:not(.odd)", "p:not([class])", ":not(p)", "div :not(li)", "span:empty", "em:empty", "li:only-child",
    "title:only-of-type", "p:contains(\"Two\")", "a:link", "html:root", "div>p", "div>p+p", "ul li:nth-child(2) ~ li",
    "p::text", "p.lead::text", "div::text", "a::attr(href)", "a::attr(\"title\")", "img::attr(missing)",
    "div.box a::attr(href), h1::text", "section > *:first-child", "tr > td:last-child", "body *:nth-child(2)", "div *::text", "div *::attr(href)", "*::text", "ul > li + li ~ li", "p b, p",
};

std::string JsonList(const std::vector<std::string>& items) {
    std::string out = "[";
    for (std::size_t i = 0; i < items.size(); ++i) {
        // The separator goes only between items, which gives ["a", "b"].
        if (i)
            out += ", ";
        out += '"';
        for (unsigned char c : items[i]) {
            if (c == '"' || c == '\\') {
                out += '\\';
                out += static_cast<char>(c);
            } else if (c == '\n') {
                out += "\\n";
            } else if (c < 0x20) {
                char buf[8];
                std::snprintf(buf, sizeof buf, "\\u%04x", c);
                out += buf;
            } else {
                out += static_cast<char>(c);
            }
        }
        out += '"';
    }
    return out + "]";
}

// Element nodes are named by their libxml node path, such as /html/body/div[1], and other nodes by
// their content. Elements therefore compare by position in the tree, while ::text and ::attr
// results compare by value. Each libxml string is freed once it has been copied.
std::string Described(const std::vector<const xmlNode*>& nodes) {
    std::vector<std::string> items;
    for (const xmlNode* node : nodes) {
        xmlChar* text = node->type == XML_ELEMENT_NODE ? xmlGetNodePath(node) : xmlNodeGetContent(node);
        items.emplace_back(reinterpret_cast<const char*>(text));
        xmlFree(text);
    }
    return JsonList(items);
}

// What the translated selector selects here, as parsel_select.py prints it: the XPath as one
// expression, and the rule as it runs (step by step).
std::string OurSelection(const char* doc, const std::string& xpath) {
    const ParsedPage page(doc);
    xmlXPathContextPtr context = xmlXPathNewContext(page.Document());
    // The context node is the document node, so a translated expression that begins with
    // descendant-or-self:: searches the whole tree.
    context->node = reinterpret_cast<xmlNodePtr>(page.Document());
    xmlXPathObjectPtr result = xmlXPathEvalExpression(reinterpret_cast<const xmlChar*>(xpath.c_str()), context);
    std::vector<const xmlNode*> nodes;
    // A failed evaluation, or a result that is not a node set, leaves the list empty, and an empty
    // list prints as [].
    if (result && result->nodesetval)
        nodes.assign(result->nodesetval->nodeTab, result->nodesetval->nodeTab + result->nodesetval->nodeNr);
    // The description is made before the result is freed and while page is still alive, because
    // the node pointers belong to the page's tree.
    const std::string described = Described(nodes);
    xmlXPathFreeObject(result);
    xmlXPathFreeContext(context);
    return described;
}

// Runs the same selector through PageRule with a "css:" prefix on a PageSubject, rather than as
// one XPath string. This checks the rule's own step-by-step evaluation against the same expected
// line. A compile failure is reported with its problem text, and the selection is still compared.
std::string RuleSelection(const char* doc, const std::string& css) {
    PageRule rule;
    Text problem;
    EXPECT_TRUE(rule.Compile("css:" + css, problem)) << ToUtf8(problem);
    const Text page = doc;
    const PageSubject subject(page);
    return Described(rule.Nodes(subject));
}

// Quotes one string as JSON by building a one-item list and cutting off the brackets, so ab
// becomes ["ab"] and then "ab".
std::string JsonString(const std::string& s) { return JsonList({s}).substr(1, JsonList({s}).size() - 2); }

// Writes every document and selector pair as one JSON object per line, runs the Python script once
// over the whole file, and reads back one line per case in the same order. The test needs python3
// at /usr/bin.
TEST(CssToXpath, SelectsWhatParselSelects) {
    test::TempDir dir;
    std::string input;
    std::vector<std::pair<const char*, std::string>> cases;
    for (const char* doc : kDocs)
        for (const char* css : kSelectors) {
            input += "{\"doc\": " + JsonString(doc) + ", \"css\": " + JsonString(css) + "}\n";
            cases.emplace_back(doc, css);
        }
    test::WriteFileBytes(dir.File("cases.jsonl"), input);
    const std::string output = test::CommandOutput("/usr/bin/python3 '" + test::SourceDir() +
                                                   "/tests/page/parsel_select.py' < '" + dir.File("cases.jsonl") + "'");
    std::istringstream lines(output);
    std::string expected;
    int nonEmpty = 0;
    for (const auto& [doc, css] : cases) {
        // Stops at the first missing line, because every later case would otherwise be compared
        // with the wrong expectation.
        ASSERT_TRUE(std::getline(lines, expected)) << "parsel printed too few lines";
        CssXpath translated;
        std::string problem;
        // Every selector in the table must translate. A refusal stops the test before an empty
        // XPath could be evaluated.
        ASSERT_TRUE(TranslateCss(css, translated, problem)) << css << ": " << problem;
        EXPECT_EQ(OurSelection(doc, translated.xpath), expected) << css << "\n  as " << translated.xpath;
        EXPECT_EQ(RuleSelection(doc, css), expected) << css << " step by step";
        // There are two documents, so N selectors give 2N cases, and the check after the loop
        // demands that more than N of them, that is more than half, select something.
        nonEmpty += expected != "[]";
    }
    // The table means something only when most selectors select something somewhere.
    EXPECT_GT(nonEmpty, static_cast<int>(std::size(kSelectors)));
}

// Each malformed selector must be refused, and its problem text must contain the given fragment.
// Several fragments name a position or the piece expected next. The XPath is printed when a
// selector passes by mistake.
TEST(CssToXpath, RefusesWhatDoesNotParseAndSaysWhere) {
    const struct {
        const char* css;
        const char* says;
    } cases[] = {
        {"div[", "第5个字符"},          {"a[href=]", "应是值"},         {"p::text span", "最后"},
        {"li:nth-child(x)", "an+b"},    {":bogus", "不认识的伪类"},     {"p::before", "不认识的伪元素"},
        {"a::attr()", "属性名"},        {"\"open", "引号"},             {"div >", "应是选择器"},
        {"p:not(:not(b))", "不能套"},   {"*:nth-of-type(1)", "元素名"}, {"p, , b", "应是选择器"},
        {"a::html, b", "每个选择器"},   {"ns|p", "命名空间"},           {"p:text", "两个冒号"},
    };
    for (const auto& c : cases) {
        CssXpath translated;
        std::string problem;
        EXPECT_FALSE(TranslateCss(c.css, translated, problem)) << c.css << " gave " << translated.xpath;
        // The fragments are UTF-8 and are found byte for byte within problem.
        EXPECT_NE(problem.find(c.says), std::string::npos) << c.css << ": " << problem;
    }
}

// The escaped colon makes the literal class a:b inside a space-padded contains() test. The doubled
// blanks around > collapse into a plain /p child step. ::html only sets innerHtml and adds nothing
// to the XPath.
TEST(CssToXpath, HtmlPseudoElementAndEscapes) {
    CssXpath translated;
    std::string problem;
    ASSERT_TRUE(TranslateCss("div.a\\:b  >  p::html", translated, problem)) << problem;
    EXPECT_TRUE(translated.innerHtml);
    EXPECT_EQ(translated.xpath, "descendant-or-self::div[@class and contains(concat(' ', normalize-space(@class), "
                                "' '), ' a:b ')]/p");
}

} // namespace
