/*
 * Turns the rule texts into a FieldCleaning and applies it to the cells of a row.
 * ParseFieldCleaning reads three column lists into bit masks, the link flag and the replacement
 * lines, and turns each unusable entry into a warning rather than an error. ProcessRow then runs
 * the steps on each of the first fifteen cells in a fixed order, with the replacements last so
 * that they see the cleaned text. It collects the columns where a replacement was skipped, and
 * RowCleaningStatus turns that report into one status line.
 */
#include "page/FieldCleaning.h"

#include "page/RegexObject.h"
#include "text/CharacterReferences.h"

#include <cstring>

namespace gleaner {
namespace {

bool IsLineSpace(char c) {
    return c == '\t' || c == '\r' || c == '\n';
}

// Peels tab, CR and LF from both ends, then whatever Trim removes, and repeats until Trim takes
// nothing more, so ends that mix the two kinds are all removed.
Text TrimEntry(std::string_view entry) {
    while (!entry.empty() && IsLineSpace(entry.front()))
        entry.remove_prefix(1);
    while (!entry.empty() && IsLineSpace(entry.back()))
        entry.remove_suffix(1);
    Text t = Trim(entry);
    return t.size() == entry.size() ? t : TrimEntry(t);
}

Text Bracketed(std::string_view key) {
    return "[" + Text(key) + "]";
}

// Plain replacement on character boundaries (the text rules' own), growing no further than the
// cap. False when the result would pass it.
bool ReplacePlain(Text& cell, const Text& from, const Text& to) {
    // string_view::find rather than memmem: a checked build checks memmem's whole rest of the cell
    // on every call, which makes millions of matches quadratic.
    const std::string_view text(cell);
    // Maps an offset found in the view back to a pointer into cell, or null when from does not
    // occur at or after it. from must not be empty (ParseReplacements keeps this), or the search
    // would keep finding the same offset.
    const auto find = [&](std::size_t at) {
        const std::size_t found = text.find(from, at);
        return found == std::string_view::npos ? nullptr : cell.data() + found;
    };
    const char* hit = find(0);
    if (!hit)
        return true;
    Text out;
    out.reserve(cell.size());
    std::size_t done = 0, boundary = 0;
    while (hit) {
        const auto pos = static_cast<std::size_t>(hit - cell.data());
        // boundary walks forward one character at a time with StepAt, so it lands on pos only when
        // the hit starts a character; a hit inside a multi-byte character is passed over by
        // retrying one byte further on.
        while (boundary < pos)
            boundary += StepAt(cell, boundary);
        std::size_t next = pos + 1;
        if (boundary == pos) {
            out.append(cell, done, pos - done);
            // The cap is checked before each append, so an oversized result is given up early; the
            // cell stays as it was because out is swapped in only at the end.
            if (out.size() + to.size() > kMaxCellBytes)
                return false;
            out += to;
            // Searching resumes after the replaced bytes, so matches never overlap and the
            // inserted text is never searched again. Example: cell "aXbX", from "X", to "YY" gives
            // hits at 1 and 3 and the result "aYYbYY".
            done = boundary = next = pos + from.size();
        }
        hit = next < cell.size() ? find(next) : nullptr;
    }
    if (out.size() + (cell.size() - done) > kMaxCellBytes)
        return false;
    out.append(cell, done, Text::npos);
    cell.swap(out);
    return true;
}

// The most a replacement text can make of `matches` matches in a subject of `size` bytes: $& and
// $n add at most the subject once over all matches (matches do not overlap), $` and $' up to the
// whole subject for every match.
double ReplacementBound(const Text& replacement, std::size_t size, int matches) {
    double perMatch = 0, whole = 0;
    for (std::size_t i = 0; i < replacement.size(); ++i) {
        const char next = i + 1 < replacement.size() ? replacement[i + 1] : '\0';
        if (replacement[i] == '$' && (next == '&' || (next >= '0' && next <= '9'))) {
            whole += static_cast<double>(size);
            ++i;
        } else if (replacement[i] == '$' && (next == '`' || next == '\'')) {
            perMatch += static_cast<double>(size);
            ++i;
        } else {
            perMatch += 1;
        }
    }
    // Example: replacement "<$1>", a 100-byte subject and 3 matches: $1 adds 100 once, '<' and '>'
    // add 2 per match, giving 100 + 100 + 2 × 3 = 206. Doubles keep size × matches from
    // overflowing.
    return static_cast<double>(size) + whole + perMatch * matches;
}

enum class Outcome { Done, TooLong, Failed };

Outcome ReplaceRegex(Text& cell, const CellReplacement& r) {
    RegexObject regex;
    // A false FindAll leaves the cell as it was and is reported as Failed.
    if (!regex.FindAll(r.from, cell, true))
        return Outcome::Failed;
    if (regex.MatchCount() == 0)
        return Outcome::Done;
    // The bound is tested before the result is built, so a replacement is refused whenever the
    // bound passes the cap, even if the real result would fit; the real size is checked again
    // after building.
    if (ReplacementBound(r.to, cell.size(), regex.MatchCount()) > static_cast<double>(kMaxCellBytes))
        return Outcome::TooLong;
    Text out = regex.ReplaceMatches(r.to);
    if (out.size() > kMaxCellBytes)
        return Outcome::TooLong;
    cell.swap(out);
    return Outcome::Done;
}

Text ColumnNames(const std::vector<int>& columns) {
    // For columns {3, 5} this gives 第3、5列.
    Text out = "第"_t;
    for (std::size_t i = 0; i < columns.size(); ++i) {
        if (i > 0)
            out += "、"_t;
        out += NumberText(columns[i]);
    }
    return out + "列"_t;
}

} // namespace

std::uint16_t ParseColumnList(std::string_view key, const Text& value, std::vector<Text>& warnings) {
    std::uint16_t columns = 0;
    for (const Text& part : Split(value, "，"_t)) {
        for (const Text& raw : Split(part, ",")) {
            const Text entry = TrimEntry(raw);
            if (entry.empty())
                continue;
            int n = 0;
            // At most two bytes, so n stays within 0..99. n is built even from non-digits, but
            // number is then false and n goes unused. Example: "1,3" sets bits 0 and 2, giving 5.
            bool number = entry.size() <= 2;
            for (char c : entry) {
                number = number && c >= '0' && c <= '9';
                n = n * 10 + (c - '0');
            }
            if (number && n >= 1 && n <= kCleanedColumns)
                columns |= static_cast<std::uint16_t>(1u << (n - 1));
            else
                warnings.push_back(Bracketed(key) + " 中的列号“"_t + entry + "”无效（应为 1 到 15），已忽略"_t);
        }
    }
    return columns;
}

std::vector<CellReplacement> ParseReplacements(const Text& value, std::vector<Text>& warnings) {
    std::vector<CellReplacement> pairs;
    const Text key = Bracketed("替换内容"_t);
    int lineNumber = 0;
    // Lines are counted from 1, blank ones included, so a warning names the line as the user sees
    // it.
    for (Text line : Split(value, "\n")) {
        ++lineNumber;
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (TrimEntry(line).empty())
            continue;
        const Text where = key + " 第"_t + NumberText(lineNumber) + "行"_t;
        CellReplacement r;
        std::string_view rest = line;
        if (rest.substr(0, 3) == "re:") {
            r.regex = true;
            rest.remove_prefix(3);
        }
        const int arrow = Find(rest, "=>");
        if (arrow < 0) {
            warnings.push_back(where + "缺少“=>”，已忽略"_t);
            continue;
        }
        r.from = Text(rest.substr(0, static_cast<std::size_t>(arrow - 1)));
        r.to = Text(rest.substr(static_cast<std::size_t>(arrow - 1) + 2));
        if (r.from.empty()) {
            warnings.push_back(where + "的“=>”前没有内容，已忽略"_t);
            continue;
        }
        // The pattern is tried once on an empty subject so that a bad one shows up here as a
        // warning rather than failing on every row.
        if (r.regex) {
            RegexObject check;
            if (!check.FindAll(r.from, Text(), true)) {
                warnings.push_back(where + "的正则表达式有误（"_t + check.ErrorText() + "），已忽略"_t);
                continue;
            }
        }
        pairs.push_back(std::move(r));
    }
    return pairs;
}

FieldCleaning ParseFieldCleaning(const std::function<Text(std::string_view key)>& ruleText,
                                 std::vector<Text>& warnings) {
    FieldCleaning c;
    const auto columns = [&](const Text& key) { return ParseColumnList(key, ruleText(key), warnings); };
    c.decodeColumns = columns("解码实体"_t);
    c.stripTagColumns = columns("去除标签"_t);
    c.cleanBodyColumns = columns("清理正文"_t);
    const Text unwrapKey = "去除链接"_t;
    // Only "1" and "0" after trimming are accepted, and empty text leaves links as they are.
    // resolve is not set here and stays empty.
    const Text unwrap = TrimEntry(ruleText(unwrapKey));
    if (unwrap == "1")
        c.unwrapLinks = true;
    else if (!unwrap.empty() && unwrap != "0")
        warnings.push_back(Bracketed(unwrapKey) + " 的值“"_t + unwrap + "”无效（应为 0 或 1），已忽略"_t);
    c.replacements = ParseReplacements(ruleText("替换内容"_t), warnings);
    return c;
}

// The flags are reset first; each replacement then works on the result of the one before, and a
// skipped one leaves the cell as it was while the next still runs.
void ApplyReplacements(const std::vector<CellReplacement>& replacements, Text& cell, bool& oversized, bool& failed) {
    oversized = failed = false;
    for (const CellReplacement& r : replacements) {
        if (!r.regex) {
            if (!ReplacePlain(cell, r.from, r.to))
                oversized = true;
            continue;
        }
        const Outcome o = ReplaceRegex(cell, r);
        oversized = oversized || o == Outcome::TooLong;
        failed = failed || o == Outcome::Failed;
    }
}

RowCleaningReport ProcessRow(const FieldCleaning& cleaning, std::vector<Text>& cells, const std::string& pageUrl) {
    RowCleaningReport report;
    // Cells past the fifteenth are never touched, and a shorter row is cleaned only as far as it
    // goes.
    const std::size_t count = std::min<std::size_t>(cells.size(), kCleanedColumns);
    for (std::size_t k = 0; k < count; ++k) {
        // Bit k is column k + 1, as in ParseColumnList; the report gives 1-based column numbers,
        // and a column is listed once however many of its replacements were skipped.
        const auto bit = static_cast<std::uint16_t>(1u << k);
        Text& cell = cells[k];
        if (cleaning.decodeColumns & bit)
            cell = DecodeCharacterReferences(cell, true);
        if (cleaning.stripTagColumns & bit)
            cell = StripTags(cell);
        if (cleaning.cleanBodyColumns & bit)
            cell = CleanBodyHtml(cell, pageUrl, cleaning.resolve, cleaning.unwrapLinks);
        if (cleaning.replacements.empty())
            continue;
        bool oversized = false, failed = false;
        ApplyReplacements(cleaning.replacements, cell, oversized, failed);
        if (oversized)
            report.oversizedColumns.push_back(static_cast<int>(k + 1));
        if (failed)
            report.failedColumns.push_back(static_cast<int>(k + 1));
    }
    return report;
}

Text RowCleaningStatus(const RowCleaningReport& report) {
    Text status;
    if (!report.oversizedColumns.empty())
        status = ColumnNames(report.oversizedColumns) + "替换后内容过长，已保留原值"_t;
    if (!report.failedColumns.empty()) {
        // The two parts are joined with a full-width semicolon; a clean report gives empty text.
        if (!status.empty())
            status += "；"_t;
        status += ColumnNames(report.failedColumns) + "的正则替换超出匹配限制，已跳过"_t;
    }
    return status;
}

} // namespace gleaner
