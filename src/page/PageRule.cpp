// The rule kinds behind one call: regular expressions through RegexObject, markers through
// TextBetween, CSS translated to XPath, XPath compiled once by libxml2 and run on each page.

#include "page/PageRule.h"

#include "page/ArticleExtraction.h"
#include "page/CssToXpath.h"
#include "page/ListLinks.h"
#include "page/RegexObject.h"

#include <libxml/tree.h>
#include <libxml/xmlerror.h>
#include <libxml/globals.h>
#include <libxml/xpath.h>
#include <libxml/xpathInternals.h>

#include <cstdarg>
#include <cstdio>
#include <iterator>
#include <string>
#include <unordered_set>

namespace gleaner {

namespace {

// The prefixes are matched case-insensitively. kHtml is a suffix of xpath: expressions that asks
// for inner HTML instead of text.
constexpr std::string_view kCss = "css:", kXpath = "xpath:", kBetween = "between:", kAuto = "auto:",
                           kHtml = "::html";

// The parts auto: names, in the order of AutoPart.
enum class AutoPart { Title, BodyHtml, BodyText, Time, Author, Source, Links, NextPage };
// A name's index is cast to AutoPart in Compile, so this order must match the enum's.
constexpr const char* kAutoNames[] = {"标题", "正文", "正文文本", "时间", "作者", "来源", "链接", "下一页"};

// Only the text's bytes are folded, so the prefix must already be lower case.
bool StartsWithFolded(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size())
        return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        char c = text[i];
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c | 0x20);
        if (c != prefix[i])
            return false;
    }
    return true;
}

struct XpathFree {
    void operator()(xmlXPathCompExpr* p) const { xmlXPathFreeCompExpr(p); }
    void operator()(xmlXPathContext* p) const { xmlXPathFreeContext(p); }
    void operator()(xmlXPathObject* p) const { xmlXPathFreeObject(p); }
};

// libxml2 reports through the context; what it says is kept instead of going to stderr.
void KeepError(void* userData, xmlError* error) {
    // Keeps only the first message, with trailing newlines and spaces removed; later errors are
    // ignored.
    auto* kept = static_cast<std::string*>(userData);
    if (kept->empty() && error && error->message) {
        std::string message = error->message;
        while (!message.empty() && (message.back() == '\n' || message.back() == ' '))
            message.pop_back();
        *kept = message;
    }
}

void KeepGenericError(void* userData, const char* format, ...) {
    auto* kept = static_cast<std::string*>(userData);
    if (!kept->empty())
        return;
    char buffer[512];
    va_list args;
    va_start(args, format);
    // A message longer than the buffer is cut at 511 bytes.
    std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    std::string_view said = buffer;
    // "xmlXPathCompOpEval: function f not found": the user has no use for the function's name.
    if (said.substr(0, 8) == "xmlXPath")
        if (const std::size_t colon = said.find(": "); colon != std::string_view::npos)
            said.remove_prefix(colon + 2);
    *kept = said;
    while (!kept->empty() && (kept->back() == '\n' || kept->back() == ' '))
        kept->pop_back();
}

// Some of what XPath evaluation says goes to libxml2's generic handler (its state is per thread):
// kept too while the guard lives.
class GenericErrorsKept {
public:
    // Saves the current generic handler and its context and installs KeepGenericError writing into
    // kept. The destructor puts the saved pair back.
    explicit GenericErrorsKept(std::string* kept) : old_(xmlGenericError), oldContext_(xmlGenericErrorContext) {
        xmlSetGenericErrorFunc(kept, &KeepGenericError);
    }
    ~GenericErrorsKept() { xmlSetGenericErrorFunc(oldContext_, old_); }
    GenericErrorsKept(const GenericErrorsKept&) = delete;
    GenericErrorsKept& operator=(const GenericErrorsKept&) = delete;

private:
    xmlGenericErrorFunc old_;
    void* oldContext_;
};

std::unique_ptr<xmlXPathContext, XpathFree> NewContext(xmlDoc* doc, std::string* errors) {
    std::unique_ptr<xmlXPathContext, XpathFree> context(xmlXPathNewContext(doc));
    if (context) {
        // Structured errors of this context go into errors. A context that could not be made is
        // returned null.
        context->error = &KeepError;
        context->userData = errors;
    }
    return context;
}

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

// Trims only ASCII blanks.
Text TrimBlanks(const Text& text) {
    std::size_t b = 0, e = text.size();
    while (b < e && IsBlank(text[b]))
        ++b;
    while (e > b && IsBlank(text[e - 1]))
        --e;
    return text.substr(b, e - b);
}

// The first descendant element carrying an href attribute, searched depth first in document order.
// The element itself is not tested, and the walk ends on climbing back to it.
const xmlNode* FirstLinkIn(const xmlNode* element) {
    for (const xmlNode* n = element->children; n;) {
        if (n->type == XML_ELEMENT_NODE) {
            if (xmlHasProp(n, reinterpret_cast<const xmlChar*>("href")))
                return n;
            if (n->children) {
                n = n->children;
                continue;
            }
        }
        while (n && n != element && !n->next)
            n = n->parent;
        if (!n || n == element)
            break;
        n = n->next;
    }
    return nullptr;
}

// The attribute without namespace, read as UTF-8; empty when it is absent.
Text AttributeValue(const xmlNode* element, const char* name) {
    xmlChar* value = xmlGetNoNsProp(element, reinterpret_cast<const xmlChar*>(name));
    Text text = value ? FromUtf8(reinterpret_cast<const char*>(value)) : Text();
    xmlFree(value);
    return text;
}

} // namespace

// The immutable compiled form of a rule; only the fields for its kind are filled.
struct PageRule::Compiled {
    Text source; // without its prefix
    // Regular expressions
    Text pattern;
    // between:
    Text startMarker, endMarker;
    // css: and xpath:
    std::unique_ptr<xmlXPathCompExpr, XpathFree> xpath;
    bool innerHtml = false;
    // css: each selector of the group as steps, the way it runs (CssXpath::steps).
    std::vector<std::vector<std::unique_ptr<xmlXPathCompExpr, XpathFree>>> steps;
    // auto:
    AutoPart part = AutoPart::Title;
};

// Anything without a known prefix, the empty rule included, is a regular expression.
RuleKind KindOf(const Text& rule) {
    if (StartsWithFolded(rule, kCss))
        return RuleKind::Css;
    if (StartsWithFolded(rule, kXpath))
        return RuleKind::Xpath;
    if (StartsWithFolded(rule, kBetween))
        return RuleKind::Between;
    if (StartsWithFolded(rule, kAuto))
        return RuleKind::Auto;
    return RuleKind::Regex;
}

// compiled_ is reset first, so a failed rule keeps no compiled form and Run then yields nothing.
// An empty rule succeeds with nothing compiled.
bool PageRule::Compile(const Text& rule, Text& problem) {
    problem.clear();
    compiled_.reset();
    kind_ = KindOf(rule);
    if (rule.empty())
        return true;
    auto c = std::make_shared<Compiled>();
    switch (kind_) {
    case RuleKind::Regex: {
        int position = 0;
        if (!RegexObject::Compiles(rule, problem, position)) {
            // Appends the character position RegexObject reported to its message.
            problem += "(第"_t + NumberText(position) + "个字符)"_t;
            return false;
        }
        c->pattern = rule;
        break;
    }
    case RuleKind::Between: {
        const Text markers = rule.substr(kBetween.size());
        const std::size_t bar = markers.find('|');
        // The markers split at the first '|', and neither part may be empty. "between:<h1>|</h1>"
        // gives "<h1>" and "</h1>", and a later '|' stays in the end marker.
        if (bar == Text::npos || bar == 0 || bar + 1 == markers.size()) {
            problem = "between: 后应是 开始标记|结束标记"_t;
            return false;
        }
        c->startMarker = markers.substr(0, bar);
        c->endMarker = markers.substr(bar + 1);
        break;
    }
    case RuleKind::Auto: {
        // The name is trimmed and compared with each entry of kAutoNames read as UTF-8.
        const Text name = TrimBlanks(rule.substr(kAuto.size()));
        bool known = false;
        for (std::size_t i = 0; i < std::size(kAutoNames) && !known; ++i)
            if (name == FromUtf8(kAutoNames[i]))
                c->part = static_cast<AutoPart>(i), known = true;
        if (!known) {
            problem = "auto: 后应是 标题、正文、正文文本、时间、作者、来源、链接 或 下一页"_t;
            return false;
        }
        break;
    }
    case RuleKind::Css:
    case RuleKind::Xpath: {
        // Made first: it also readies libxml2 (once, for every thread) before anything compiles.
        const ParsedPage empty("");
        const std::size_t prefix = kind_ == RuleKind::Css ? kCss.size() : kXpath.size();
        std::string expression = ToUtf8(TrimBlanks(rule.substr(prefix)));
        if (expression.empty()) {
            problem = kind_ == RuleKind::Css ? "css: 后没有选择器"_t : "xpath: 后没有表达式"_t;
            return false;
        }
        if (kind_ == RuleKind::Css) {
            CssXpath translated;
            std::string why;
            // TranslateCss gives the whole XPath and, per selector of the group, the steps Select
            // runs. Each step is compiled here, but only the whole expression is test-run below.
            if (!TranslateCss(expression, translated, why)) {
                problem = FromUtf8(why);
                return false;
            }
            expression = translated.xpath;
            c->innerHtml = translated.innerHtml;
            for (const auto& selector : translated.steps) {
                auto& compiled = c->steps.emplace_back();
                for (const std::string& step : selector) {
                    compiled.emplace_back(xmlXPathCompile(reinterpret_cast<const xmlChar*>(step.c_str())));
                    if (!compiled.back()) {
                        problem = "XPath有误："_t + FromUtf8(step);
                        return false;
                    }
                }
            }
        } else if (expression.size() > kHtml.size() &&
                   expression.compare(expression.size() - kHtml.size(), kHtml.size(), kHtml) == 0) {
            expression.resize(expression.size() - kHtml.size());
            c->innerHtml = true;
        }
        // Compiled, then run once on an empty page: unknown functions, variables and prefixes
        // show only when the expression runs.
        std::string errors;
        // The guard is made before the context, so generic messages from both compiling and
        // evaluating land in errors, and it is destroyed after the context.
        const GenericErrorsKept keep(&errors);
        auto context = NewContext(empty.Document(), &errors);
        c->xpath.reset(xmlXPathCtxtCompile(context.get(), reinterpret_cast<const xmlChar*>(expression.c_str())));
        if (c->xpath) {
            context->node = reinterpret_cast<xmlNode*>(empty.Document());
            std::unique_ptr<xmlXPathObject, XpathFree> result(xmlXPathCompiledEval(c->xpath.get(), context.get()));
            // Evaluation can fail without saying why; a message is then supplied.
            if (!result && errors.empty())
                errors = "XPath evaluation failed";
        }
        // Any message rejects the rule, even when compiling succeeded.
        if (!c->xpath || !errors.empty()) {
            problem = "XPath有误："_t + FromUtf8(errors.empty() ? std::string("invalid expression") : errors);
            // Only xpath: rules quote the expression, since a css: rule's expression is the
            // translated one.
            if (kind_ == RuleKind::Xpath)
                problem += "("_t + FromUtf8(expression) + ")"_t;
            return false;
        }
        break;
    }
    }
    c->source = rule;
    compiled_ = std::move(c);
    return true;
}

namespace {

// Values takes each result's text, Addresses each result's link address, Elements only element
// nodes, and Nodes every node as it is.
enum class Taking { Values, Addresses, Elements, Nodes };

// values is set for Values and Addresses, elements for Elements and Nodes. most caps the count,
// and skipEmpty makes Add drop empty texts.
struct Collector {
    Taking taking;
    bool innerHtml;
    std::size_t most;
    std::vector<Text>* values;
    std::vector<const xmlNode*>* elements;
    bool skipEmpty = false;

    // Counts whichever vector is set.
    bool Full() const {
        return (values ? values->size() : elements->size()) >= most;
    }
    void Add(Text value) {
        if (!Full() && !(skipEmpty && value.empty()))
            values->push_back(std::move(value));
    }
    // AddNode does not test Full itself. Select stops adding once Full, and the Elements and Nodes
    // callers pass the largest size as most.
    void AddNode(const xmlNode* node) {
        if (taking == Taking::Nodes) {
            elements->push_back(node);
            return;
        }
        switch (node->type) {
        case XML_ELEMENT_NODE:
        case XML_DOCUMENT_NODE:
            if (taking == Taking::Elements) {
                if (node->type == XML_ELEMENT_NODE)
                    elements->push_back(node);
            } else if (taking == Taking::Addresses) {
                if (node->type != XML_ELEMENT_NODE)
                    break;
                // A matched element gives its own href, or else that of its first descendant with
                // one; a matched document node gives nothing.
                const xmlNode* link =
                    xmlHasProp(node, reinterpret_cast<const xmlChar*>("href")) ? node : FirstLinkIn(node);
                if (link)
                    Add(AttributeValue(link, "href"));
            } else {
                // An element or the whole document gives its inner HTML or all its text, as
                // innerHtml says.
                Add(innerHtml ? ParsedPage::InnerHtml(node) : ParsedPage::WholeText(node));
            }
            break;
        case XML_TEXT_NODE:
        case XML_CDATA_SECTION_NODE:
            // Text nodes are trimmed, and blank ones give nothing.
            if (taking != Taking::Elements)
                if (Text t = TrimBlanks(ParsedPage::StringValue(node)); !t.empty())
                    Add(std::move(t));
            break;
        // Attribute and comment values are taken untrimmed, so "//a/@href" yields the addresses as
        // written.
        default: // attributes, comments
            if (taking != Taking::Elements)
                Add(ParsedPage::StringValue(node));
            break;
        }
    }
};

struct NodeSetFree {
    void operator()(xmlNodeSet* p) const { xmlXPathFreeNodeSet(p); }
};
using NodeSet = std::unique_ptr<xmlNodeSet, NodeSetFree>;

// A CSS selector group step by step: each step from every node the one before gave, merged in a
// hash set, the whole in document order at the end.
NodeSet SelectBySteps(const PageRule::Compiled& c, xmlXPathContext* context, xmlNode* start) {
    // seen removes nodes found by more than one selector of the group. taken removes nodes one
    // step reaches from several frontier nodes.
    std::unordered_set<const xmlNode*> seen;
    NodeSet all(xmlXPathNodeSetCreate(nullptr));
    for (const auto& selector : c.steps) {
        std::vector<xmlNode*> from{start};
        for (const auto& step : selector) {
            std::vector<xmlNode*> next;
            std::unordered_set<const xmlNode*> taken;
            for (xmlNode* node : from) {
                // Each step runs once per node of the frontier, with that node as context; results
                // that are not node sets are dropped.
                context->node = node;
                std::unique_ptr<xmlXPathObject, XpathFree> result(xmlXPathCompiledEval(step.get(), context));
                if (!result || result->type != XPATH_NODESET || !result->nodesetval)
                    continue;
                for (int i = 0; i < result->nodesetval->nodeNr; ++i)
                    if (taken.insert(result->nodesetval->nodeTab[i]).second)
                        next.push_back(result->nodesetval->nodeTab[i]);
            }
            from = std::move(next);
        }
        for (xmlNode* node : from)
            if (seen.insert(node).second)
                xmlXPathNodeSetAddUnique(all.get(), node);
    }
    // Sorting restores document order, which the merge by selector does not keep.
    xmlXPathNodeSetSort(all.get());
    return all;
}

void Select(const PageRule::Compiled& c, const PageSubject& page, const xmlNode* scope, Collector& out) {
    const ParsedPage& parsed = page.Parsed();
    std::string errors;
    const GenericErrorsKept keep(&errors);
    auto context = NewContext(parsed.Document(), &errors);
    if (!context)
        return;
    // Without a scope the rule runs from the document node.
    xmlNode* start = scope ? const_cast<xmlNode*>(scope) : reinterpret_cast<xmlNode*>(parsed.Document());
    // A css: rule runs by its steps; its whole expression is used only for the test-run in
    // Compile.
    if (!c.steps.empty()) {
        const NodeSet nodes = SelectBySteps(c, context.get(), start);
        for (int i = 0; i < nodes->nodeNr && !out.Full(); ++i)
            out.AddNode(nodes->nodeTab[i]);
        return;
    }
    context->node = start;
    std::unique_ptr<xmlXPathObject, XpathFree> result(xmlXPathCompiledEval(c.xpath.get(), context.get()));
    if (!result)
        return;
    if (result->type == XPATH_NODESET) {
        if (!result->nodesetval)
            return;
        for (int i = 0; i < result->nodesetval->nodeNr && !out.Full(); ++i)
            out.AddNode(result->nodesetval->nodeTab[i]);
        return;
    }
    // A string, number or boolean result gives its string value as the one value; an empty string
    // gives none.
    if (out.taking == Taking::Elements || out.taking == Taking::Nodes)
        return;
    xmlChar* text = xmlXPathCastToString(result.get());
    if (text && *text)
        out.Add(FromUtf8(reinterpret_cast<const char*>(text)));
    xmlFree(text);
}

void TakeText(const PageRule::Compiled& c, RuleKind kind, const Text& subject, Collector& out) {
    // between: gives at most one value, TextBetween's result when it is not empty.
    if (kind == RuleKind::Between) {
        if (Text t = TextBetween(subject, c.startMarker, c.endMarker); !t.empty())
            out.Add(std::move(t));
        return;
    }
    RegexObject matcher;
    // One value wanted: the first match will do, unless it gives nothing.
    if (!matcher.FindAll(c.pattern, subject, false, true, out.most != 1 || !out.skipEmpty))
        return;
    // When the single match's first group, or the whole match if there is no group, is empty,
    // every match is fetched with FindAll's defaults. If that finds nothing, no value is given.
    if (out.most == 1 && matcher.MatchCount() == 1) {
        const bool group = matcher.SubMatchCount() > 0;
        const Text first = group ? matcher.GetSubMatch(1, 1) : matcher.GetMatch(1);
        if (first.empty() && !matcher.FindAll(c.pattern, subject))
            return;
    }
    const bool group = matcher.SubMatchCount() > 0;
    // Group 1 of each match when the pattern has groups, else the whole match, until Full. With
    // skipEmpty, Add drops empty ones, so FirstValue gets the first non-empty.
    for (int n = 1; n <= matcher.MatchCount() && !out.Full(); ++n)
        out.Add(group ? matcher.GetSubMatch(n, 1) : matcher.GetMatch(n));
}

// auto: a part of the whole page's article, its item links or its next page's link.
void TakeAuto(AutoPart part, const PageSubject& page, Collector& out) {
    if (part == AutoPart::Links || part == AutoPart::NextPage) {
        const std::vector<std::string> links = part == AutoPart::Links
                                                   ? FindListLinks(page.Parsed())
                                                   : std::vector<std::string>{NextPageLink(page.Parsed())};
        for (const std::string& link : links)
            if (!link.empty() && !out.Full())
                out.Add(FromUtf8(link));
        return;
    }
    const Article& a = page.AutoArticle();
    // The array follows AutoPart from Title to Source. Links and NextPage returned above, so the
    // index is always 0 to 5.
    const Text* parts[] = {&a.title, &a.bodyHtml, &a.bodyText, &a.publishTime, &a.author, &a.source};
    if (const Text& value = *parts[static_cast<int>(part)]; !value.empty())
        out.Add(value);
}

void Run(const PageRule::Compiled* c, RuleKind kind, const PageSubject& page, const xmlNode* scope,
         Collector& out) {
    // No compiled form, from an empty or failed rule, or a cap of zero gives nothing.
    if (!c || out.most == 0)
        return;
    if (kind == RuleKind::Auto) {
        // auto:, regex and between: rules serve only Values and Addresses; Elements and Nodes get
        // nothing from them.
        if (out.taking == Taking::Values || out.taking == Taking::Addresses)
            TakeAuto(c->part, page, out);
    } else if (kind == RuleKind::Css || kind == RuleKind::Xpath) {
        Select(*c, page, scope, out);
    } else if (out.taking == Taking::Values || out.taking == Taking::Addresses) {
        // With a scope, a text rule searches the scope element's outer HTML instead of the page's
        // text.
        TakeText(*c, kind, scope ? ParsedPage::OuterHtml(scope) : page.PageText(), out);
    }
}

} // namespace

std::vector<Text> PageRule::Values(const PageSubject& page, const xmlNode* scope, std::size_t most) const {
    std::vector<Text> values;
    // innerHtml comes from the compiled rule, which is false when nothing is compiled.
    Collector out{Taking::Values, compiled_ && compiled_->innerHtml, most, &values, nullptr};
    Run(compiled_.get(), kind_, page, scope, out);
    return values;
}

Text PageRule::FirstValue(const PageSubject& page, const xmlNode* scope) const {
    std::vector<Text> values;
    Collector out{Taking::Values, compiled_ && compiled_->innerHtml, 1, &values, nullptr};
    // One value wanted, the first non-empty one.
    out.skipEmpty = true;
    Run(compiled_.get(), kind_, page, scope, out);
    return values.empty() ? Text() : std::move(values.front());
}

std::vector<Text> PageRule::Addresses(const PageSubject& page) const {
    std::vector<Text> values;
    // Addresses, Elements and Nodes run on the whole page without a cap.
    Collector out{Taking::Addresses, false, static_cast<std::size_t>(-1), &values, nullptr};
    Run(compiled_.get(), kind_, page, nullptr, out);
    return values;
}

std::vector<const xmlNode*> PageRule::Elements(const PageSubject& page) const {
    std::vector<const xmlNode*> elements;
    Collector out{Taking::Elements, false, static_cast<std::size_t>(-1), nullptr, &elements};
    Run(compiled_.get(), kind_, page, nullptr, out);
    return elements;
}

std::vector<const xmlNode*> PageRule::Nodes(const PageSubject& page, const xmlNode* scope) const {
    std::vector<const xmlNode*> nodes;
    Collector out{Taking::Nodes, false, static_cast<std::size_t>(-1), nullptr, &nodes};
    Run(compiled_.get(), kind_, page, scope, out);
    return nodes;
}

} // namespace gleaner
