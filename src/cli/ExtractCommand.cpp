// `gleaner-cli extract`: the article found without rules on each saved page, one JSON object a line.

#include "cli/CliSupport.h"
#include "cli/Commands.h"
#include "cli/Json.h"

#include "config/FileIo.h"
#include "page/ArticleExtraction.h"
#include "page/PageDecoder.h"

#include <cstdio>
#include <cstring>
#include <ctime>

namespace gleaner::cli {

const char* const kExtractHelp =
    "Usage: gleaner-cli extract [--charset NAME] PAGE_FILE...\n"
    "\n"
    "Finds the article of each saved page without rules: its title, publish time, author, source\n"
    "and body. Pages are decoded as `match` decodes them (--charset NAME as there).\n"
    "\n"
    "Prints one JSON object per file, in the order given: {\"file\", \"title\", \"publishTime\",\n"
    "\"author\", \"source\", \"articleBody\" (plain text, one paragraph a line), \"bodyHtml\"}; a page\n"
    "without an article gives empty texts. A file that cannot be read is named on stderr and the\n"
    "others are still read.\n"
    "\n"
    "Exit status: 0 every file was read, 1 some file could not be read, 2 bad usage.\n";

// All arguments are parsed first, then each file is read in turn. A file that fails sets
// kExitFailed, but the files after it are still read and printed.
int ExtractCommand(const Args& args) {
    std::optional<std::string> charset;
    std::vector<std::string> files;
    for (std::size_t i = 0; i < args.size();) {
        if (IsHelp(args[i])) {
            std::fputs(kExtractHelp, stdout);
            return kExitOk;
        }
        bool missing = false;
        // OptionValue advances i itself. The only other branch that moves i is the one that takes
        // a file name.
        if (auto value = OptionValue(args, i, "--charset", missing)) {
            if (missing)
                return UsageError("--charset needs a charset name (or \"\", 自动, 原样)", "extract");
            charset = *value;
        } else if (args[i].size() > 1 && args[i][0] == '-' && args[i] != "--") {
            return UsageError("unknown option '" + args[i] + "'", "extract");
        } else {
            // ++i is never zero here, so "--" is dropped and the loop goes on. Arguments after it
            // still pass through the option check above.
            if (args[i] == "--" && ++i)
                continue;
            files.push_back(args[i++]);
        }
    }
    if (files.empty())
        return UsageError("no PAGE_FILE given", "extract");
    // Without --charset, the default-constructed CharsetChoice is passed to DecodePage.
    CharsetChoice choice;
    if (charset) {
        const auto parsed = ParseCharsetChoice(FromUtf8(*charset));
        if (!parsed)
            return UsageError("--charset: no known charset is named '" + *charset + "'", "extract");
        choice = *parsed;
    }
    // 256u << 20 is 256 MiB, the limit the message below names.
    constexpr std::size_t kLargestPage = 256u << 20;
    int status = kExitOk;
    // The time is taken once, so the article of every file is extracted against the same now.
    const std::time_t now = std::time(nullptr);
    for (const std::string& file : files) {
        Bytes bytes;
        int error = 0;
        const FileProblem problem = ReadRegularFile(file, bytes, kLargestPage, &error);
        if (problem != FileProblem::None) {
            // With neither NotRegular nor TooLarge, the reason is the description of the error
            // number that ReadRegularFile set. "unreadable" is used only when that number is zero.
            std::string why = problem == FileProblem::NotRegular ? "not a regular file"
                              : problem == FileProblem::TooLarge ? "larger than 256 MiB"
                              : error                            ? ::strerrordesc_np(error)
                                                                 : "unreadable";
            Complain("cannot read " + file + ": " + why);
            status = kExitFailed;
            continue;
        }
        const Text text = DecodePage(bytes, {}, choice).text;
        const ParsedPage page(text);
        const Article a = ExtractArticle(page, now);
        std::string line = "{\"file\":";
        AppendJsonString(line, file);
        // The keys appear in the order the help text lists. Each value is converted from Text to
        // UTF-8 and then escaped.
        const std::pair<const char*, const Text*> fields[] = {
            {"title", &a.title},   {"publishTime", &a.publishTime}, {"author", &a.author},
            {"source", &a.source}, {"articleBody", &a.bodyText},    {"bodyHtml", &a.bodyHtml}};
        for (const auto& [key, value] : fields) {
            line += ",\"";
            line += key;
            line += "\":";
            AppendJsonString(line, ToUtf8(*value));
        }
        line += "}\n";
        // Each object goes out in a single fwrite, and stdout is flushed once after the last file.
        std::fwrite(line.data(), 1, line.size(), stdout);
    }
    std::fflush(stdout);
    return status;
}

} // namespace gleaner::cli
