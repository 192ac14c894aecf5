#pragma once
// FieldCleaning: what the rules ask done to the cells of every new row before it is appended —
// character references decoded, tags stripped, article bodies cleaned, the user's replacements —
// each step on the columns its key names.

#include "page/HtmlCleaning.h"
#include "text/Text.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace gleaner {

constexpr int kCleanedColumns = 15;
/// A replacement that would make a cell longer than this is skipped for that cell.
constexpr std::size_t kMaxCellBytes = std::size_t{16} * 1024 * 1024;

struct CellReplacement {
    Text from;
    Text to;
    bool regex = false; // written "re:from=>to": from is a pattern, to may hold $1..$9
};

struct FieldCleaning {
    // Bit k - 1 stands for column k.
    std::uint16_t decodeColumns = 0;           // [解码实体]
    std::uint16_t stripTagColumns = 0;         // [去除标签]
    std::uint16_t cleanBodyColumns = 0;        // [清理正文]
    bool unwrapLinks = false;                  // [去除链接] 1, with [清理正文]
    std::vector<CellReplacement> replacements; // [替换内容], on every column
    /// Makes body addresses absolute (the runs set ResolveAddress); empty: addresses stay.
    AddressResolver resolve;

    bool Empty() const {
        return decodeColumns == 0 && stripTagColumns == 0 && cleanBodyColumns == 0 && replacements.empty();
    }
};

/// Reads the keys through ruleText (key in the code page, e.g. "解码实体"_t; missing key: empty
/// text). Entries it cannot use are left out, each with a line in warnings (code-page text).
FieldCleaning ParseFieldCleaning(const std::function<Text(std::string_view key)>& ruleText,
                                 std::vector<Text>& warnings);

/// A column list "1,3": numbers 1..15 separated by commas (ASCII or full-width), blanks around
/// them allowed, empty entries skipped. Every other entry gives a warning naming key and entry.
std::uint16_t ParseColumnList(std::string_view key, const Text& value, std::vector<Text>& warnings);

/// Replacement pairs, one a line ("\r\n" or "\n"): "old=>new" (split at the first "=>") or
/// "re:pattern=>replacement". Empty lines are skipped; a line without "=>", with nothing before it
/// or with a pattern that does not compile gives a warning.
std::vector<CellReplacement> ParseReplacements(const Text& value, std::vector<Text>& warnings);

struct RowCleaningReport {
    std::vector<int> oversizedColumns; // kept their value: a replacement would pass kMaxCellBytes
    std::vector<int> failedColumns;    // a regular expression gave up on the cell (engine limits)
    bool Clean() const { return oversizedColumns.empty() && failedColumns.empty(); }
};

/// Cleans cells[0..14] (column 1 is cells[0]; fewer cells: those there are) in place, in the
/// order decode, strip tags, clean body, replace. pageUrl: the address of the page the cells were
/// taken from, the base of a body's relative addresses.
RowCleaningReport ProcessRow(const FieldCleaning& cleaning, std::vector<Text>& cells, const std::string& pageUrl);

/// Applies the replacements in order to one cell; a replacement that would pass kMaxCellBytes is
/// skipped (oversized set), one whose pattern gives up too (failed set).
void ApplyReplacements(const std::vector<CellReplacement>& replacements, Text& cell, bool& oversized, bool& failed);

/// The status line for a report ("第3列替换后内容过长，已保留原值"); empty when it is clean.
Text RowCleaningStatus(const RowCleaningReport& report);

} // namespace gleaner
