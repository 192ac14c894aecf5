// `gleaner-cli match`: a rule or a pattern applied to a saved page, as the runs apply it.

#include "cli/CliSupport.h"
#include "cli/Commands.h"
#include "cli/Json.h"

#include "collect/FieldRules.h"
#include "config/FileIo.h"
#include "config/RulesFile.h"
#include "page/PageDecoder.h"
#include "page/PageRule.h"
#include "page/RegexObject.h"

#include <cstdio>
#include <cstring>

namespace gleaner::cli {

const char* const kMatchHelp =
    "Usage: gleaner-cli match [--dir DIR] [--charset NAME] (--rule KEY | --pattern P) PAGE_FILE\n"
    "\n"
    "Applies a regular expression to a saved page with the options the runs use (ignore case,\n"
    "multi-line, every match). The expression is the value of the key KEY (e.g. 内容页面规则) in\n"
    "DIR/采集配置.txt (DIR: default the current directory), or the pattern P given on the command\n"
    "line (UTF-8).\n"
    "\n"
    "The page is decoded as the runs decode pages: by its byte-order mark, its <meta> charset, or\n"
    "else by detection (a saved page keeps no Content-Type header), and read whole, zero bytes and\n"
    "all, as the runs read pages. --charset NAME decodes it as the key 网页编码 would: empty or 自动 as above, a\n"
    "charset name (UTF-8, GBK, BIG5, any name iconv knows) whatever the page says, 原样 the bytes as\n"
    "saved. Without --charset, the value of 网页编码 in DIR/采集配置.txt is used when --dir or\n"
    "--rule is given.\n"
    "\n"
    "Prints one JSON array per match: the whole match, then groups 1 .. n (n: the pattern's group\n"
    "count; \"\" for a group that did not take part).\n"
    "\n"
    "A rule or pattern starting with css:, xpath: or between: is applied to the parsed page as the\n"
    "runs apply it (css:SELECTOR with ::text, ::attr(NAME) or ::html; xpath:EXPRESSION, ::html at\n"
    "the end for inner HTML; between:START|END): one JSON array [value] per selected value.\n"
    "--rule 字段规则 applies every field line (N=RULE) and prints one array of the 15 columns, or,\n"
    "with [列表项规则] in the same file, one array per selected item; lines that are ignored are\n"
    "said on stderr.\n"
    "\n"
    "When the engine gives up part-way (a runaway pattern), the matches found before are printed and\n"
    "stderr says so.\n"
    "\n"
    "Exit status: 0 the expression was applied (also with no match), 1 the page could not be read,\n"
    "the rule is missing or empty, the expression or selector does not compile, or the folder's 网页编码 names\n"
    "no known charset; 2 bad usage (an unknown --charset name included).\n";

int MatchCommand(const Args& args) {
    std::string dir = ".";
    bool dirGiven = false;
    std::optional<std::string> rule, pattern, pageFile, charset;
    for (std::size_t i = 0; i < args.size();) {
        if (IsHelp(args[i])) {
            std::fputs(kMatchHelp, stdout);
            return kExitOk;
        }
        bool missing = false;
        if (auto value = OptionValue(args, i, "--dir", missing)) {
            if (missing || value->empty())
                return UsageError("--dir needs a folder", "match");
            dir = *value;
            dirGiven = true;
        } else if (auto value = OptionValue(args, i, "--charset", missing)) {
            if (missing)
                return UsageError("--charset needs a charset name (or \"\", 自动, 原样)", "match");
            charset = *value;
        } else if (auto value = OptionValue(args, i, "--rule", missing)) {
            if (missing || value->empty())
                return UsageError("--rule needs a key", "match");
            rule = *value;
        } else if (auto value = OptionValue(args, i, "--pattern", missing)) {
            if (missing)
                return UsageError("--pattern needs a pattern", "match");
            pattern = *value;
        } else if (args[i].size() > 1 && args[i][0] == '-' && !pageFile) {
            return UsageError("unknown option '" + args[i] + "'", "match");
        } else if (!pageFile) {
            pageFile = args[i++];
        } else {
            return UsageError("unexpected argument '" + args[i] + "'", "match");
        }
    }
    if (rule.has_value() == pattern.has_value())
        return UsageError("give exactly one of --rule KEY and --pattern P", "match");
    if (!pageFile)
        return UsageError("no PAGE_FILE given", "match");

    CharsetChoice choice;
    if (charset) {
        const auto parsed = ParseCharsetChoice(FromUtf8(*charset));
        if (!parsed)
            return UsageError("--charset: no known charset is named '" + *charset + "'", "match");
        choice = *parsed;
    } else if (dirGiven || rule) {
        const RulesFile rules(dir);
        const Text value = rules.ReadRuleText("网页编码"_t);
        const auto parsed = ParseCharsetChoice(value);
        if (!parsed) {
            Complain(ToUtf8("网页编码不支持："_t + value) + " (" + rules.Path() + ")");
            return kExitFailed;
        }
        choice = *parsed;
    }

    const bool fields = rule && FromUtf8(*rule) == "字段规则"_t;
    Text expression;
    if (fields) {
        // Read below, with [列表项规则], as a single-level run reads them.
    } else if (rule) {
        const RulesFile rules(dir);
        expression = rules.ReadRuleText(FromUtf8(*rule));
        if (expression.empty()) {
            Complain("no rule [" + *rule + "] in " + rules.Path());
            return kExitFailed;
        }
    } else {
        expression = FromUtf8(*pattern);
        if (expression.empty()) {
            Complain("an empty pattern matches nothing in a run");
            return kExitFailed;
        }
    }

    // The largest body a run keeps of a page.
    constexpr std::size_t kLargestPage = 256u << 20;
    Bytes bytes;
    int error = 0;
    switch (ReadRegularFile(*pageFile, bytes, kLargestPage, &error)) {
    case FileProblem::None:
        break;
    case FileProblem::NotRegular:
        Complain("cannot read " + *pageFile + ": not a regular file");
        return kExitFailed;
    case FileProblem::TooLarge:
        Complain("cannot read " + *pageFile + ": larger than 256 MiB");
        return kExitFailed;
    case FileProblem::Missing:
    case FileProblem::Unreadable:
        Complain("cannot read " + *pageFile + (error ? std::string(": ") + ::strerrordesc_np(error) : ""));
        return kExitFailed;
    }

    if (fields || KindOf(expression) != RuleKind::Regex) {
        const Text text = CutAtZero(DecodePage(bytes, {}, choice).text);
        const PageSubject page(text);
        JsonLines lines(stdout);
        if (fields) {
            const RulesFile rules(dir);
            FieldRules fieldRules;
            std::vector<Text> warnings;
            const Text problem = LoadFieldRules(
                [&rules](std::string_view key) { return rules.ReadRuleText(key); }, false, fieldRules, warnings);
            for (const Text& warning : warnings)
                Complain(ToUtf8(warning));
            if (!problem.empty()) {
                Complain(ToUtf8(problem));
                return kExitFailed;
            }
            if (!fieldRules.Active()) {
                Complain("no field line in [字段规则] of " + rules.Path());
                return kExitFailed;
            }
            if (fieldRules.items.Empty()) {
                lines.Add(FieldRow(fieldRules, page));
            } else {
                for (const auto* item : fieldRules.items.Elements(page))
                    lines.Add(FieldRow(fieldRules, page, item));
            }
            return kExitOk;
        }
        PageRule selector;
        Text problem;
        if (!selector.Compile(expression, problem)) {
            Complain("the rule cannot work: " + ToUtf8(problem));
            return kExitFailed;
        }
        for (Text& value : selector.Values(page))
            lines.Add(std::vector<Text>{std::move(value)});
        return kExitOk;
    }

    RegexObject matcher;
    // Decoded first: a UTF-16 page is full of zero bytes.
    if (!matcher.FindAll(expression, DecodePage(bytes, {}, choice).text)) {
        Complain("the expression gives no match set: " + ToUtf8(matcher.ErrorText()));
        return kExitFailed;
    }
    if (matcher.GaveUp())
        Complain("the engine gave up part-way (" + ToUtf8(matcher.ErrorText()) + "); the matches before that follow");
    const int groups = matcher.SubMatchCount();
    JsonLines lines(stdout);
    std::vector<Text> cells;
    for (int n = 1; n <= matcher.MatchCount(); ++n) {
        cells.assign(1, matcher.GetMatch(n));
        for (int m = 1; m <= groups; ++m)
            cells.push_back(matcher.GetSubMatch(n, m));
        lines.Add(cells);
    }
    return kExitOk;
}

} // namespace gleaner::cli
