// The export in its three formats, each read back by an independent reader: .xls with xlrd
// (tests/output/read_xls.py), .xlsx with openpyxl and CSV with Python's csv module
// (tests/output/read_export.py).

#include "output/SpreadsheetExport.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <map>
#include <optional>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace gleaner;
using gleaner::test::FileExists;
using gleaner::test::ReadFileBytes;
using gleaner::test::TempDir;
using gleaner::test::WriteFileBytes;

namespace {

// --- a small JSON reader for the script's output (ASCII with \u escapes) ---------------------

struct Json {
    enum Kind { Null, Bool, Number, String, Array, Object } kind = Null;
    double number = 0;
    std::u16string string;
    std::vector<Json> items;
    std::map<std::string, Json> members;

    // A missing key yields one shared Null value rather than failing, so lookups chain safely:
    // json["sheets"].items is simply empty when the key is absent.
    const Json& operator[](const std::string& key) const {
        static const Json none;
        auto it = members.find(key);
        return it == members.end() ? none : it->second;
    }
};

// A recursive-descent reader over a string_view that must outlive it. i_ is the read position, and
// each helper moves it past what it consumed.
class JsonParser {
public:
    explicit JsonParser(std::string_view s) : s_(s) {}
    // Succeeds only when a single value is read and nothing but whitespace follows it.
    bool Parse(Json& out) {
        if (!Value(out))
            return false;
        Skip();
        return i_ == s_.size();
    }

private:
    void Skip() {
        while (i_ < s_.size() && std::isspace(static_cast<unsigned char>(s_[i_])))
            ++i_;
    }
    bool Literal(std::string_view word) {
        if (s_.substr(i_, word.size()) != word)
            return false;
        i_ += word.size();
        return true;
    }
    bool Str(std::u16string& out) {
        if (s_[i_++] != '"')
            return false;
        while (i_ < s_.size() && s_[i_] != '"') {
            char c = s_[i_++];
            if (c != '\\') {
                out.push_back(static_cast<char16_t>(static_cast<unsigned char>(c)));
                continue;
            }
            if (i_ >= s_.size())
                return false;
            c = s_[i_++];
            switch (c) {
            case 'n':
                out.push_back(u'\n');
                break;
            case 'r':
                out.push_back(u'\r');
                break;
            case 't':
                out.push_back(u'\t');
                break;
            case 'b':
                out.push_back(u'\b');
                break;
            case 'f':
                out.push_back(u'\f');
                break;
            case 'u':
                if (i_ + 4 > s_.size())
                    return false;
                // Exactly four hex digits are read. stoul throws rather than returning false on a
                // non-hex digit.
                out.push_back(static_cast<char16_t>(std::stoul(std::string(s_.substr(i_, 4)), nullptr, 16)));
                i_ += 4;
                break;
            default:
                out.push_back(static_cast<char16_t>(c));
            }
        }
        // Fails when the input ended before a closing quote; otherwise it steps past the quote.
        return i_++ < s_.size();
    }
    bool Value(Json& out) {
        Skip();
        if (i_ >= s_.size())
            return false;
        const char c = s_[i_];
        if (c == '"') {
            out.kind = Json::String;
            return Str(out.string);
        }
        // After each element, any character other than ']' is consumed as the separator, so this
        // reader accepts a comma but does not require one.
        if (c == '[') {
            out.kind = Json::Array;
            ++i_;
            Skip();
            if (i_ < s_.size() && s_[i_] == ']')
                return ++i_, true;
            for (;;) {
                out.items.emplace_back();
                if (!Value(out.items.back()))
                    return false;
                Skip();
                if (i_ >= s_.size())
                    return false;
                if (s_[i_++] == ']')
                    return true;
            }
        }
        if (c == '{') {
            out.kind = Json::Object;
            ++i_;
            Skip();
            if (i_ < s_.size() && s_[i_] == '}')
                return ++i_, true;
            for (;;) {
                Skip();
                std::u16string key;
                if (i_ >= s_.size() || !Str(key))
                    return false;
                Skip();
                if (i_ >= s_.size() || s_[i_++] != ':')
                    return false;
                // Keys are narrowed by keeping the low byte of each code unit, which is enough for
                // the ASCII keys the scripts print.
                Json& v = out.members[std::string(key.begin(), key.end())];
                if (!Value(v))
                    return false;
                Skip();
                if (i_ >= s_.size())
                    return false;
                if (s_[i_++] == '}')
                    return true;
            }
        }
        // null leaves kind at its default, Null.
        if (Literal("null"))
            return true;
        if (Literal("true") || Literal("false")) {
            out.kind = Json::Bool;
            // After "true" is consumed, the character two places back is 'u'; after "false" it is
            // 's'. So number becomes 1 or 0.
            out.number = s_[i_ - 2] == 'u'; // "tru|e"
            return true;
        }
        out.kind = Json::Number;
        std::size_t used = 0;
        // stod reads from at most 32 characters and reports how many it used, and that count
        // advances the position.
        out.number = std::stod(std::string(s_.substr(i_, 32)), &used);
        i_ += used;
        return used > 0;
    }

    std::string_view s_;
    std::size_t i_ = 0;
};

// --- the workbook as xlrd sees it -------------------------------------------------------------

using Cell = std::optional<std::u16string>; // nullopt: blank
using Rows = std::vector<std::vector<Cell>>;

// Cells are in column order, with nullopt for a blank cell.
struct Sheet {
    std::u16string name;
    Rows rows;
};

// Each field mirrors one key of the JSON that read_xls.py prints. A key the script omits reads as
// 0, false or empty.
struct Workbook {
    std::string error; // the reader's complaint; empty when it read the file
    int codepage = 0;
    int biff = 0;
    int stringsRead = 0; // strings xlrd decoded from the table
    int sstTotal = 0;    // the table's declared counts
    int sstUnique = 0;
    // The longest record body in the stream, in bytes, checked against the BIFF8 limit in
    // ExpectSound.
    int longestRecord = 0;
    bool streamEndOk = false; // the records tile the stream exactly
    bool extSstOk = false;    // the string table's index points into it
    // Anything xlrd logged while reading. Any text here fails ExpectSound.
    std::u16string log;
    std::vector<Sheet> sheets;
};

// Runs read_xls.py under python3 and parses its standard output. Both paths are wrapped in single
// quotes, so a path containing a quote would break the command. The result either sets error and
// nothing else, or fills every field.
Workbook ReadWorkbook(const std::string& path) {
    Workbook book;
    const std::string script = gleaner::test::SourceDir() + "/tests/output/read_xls.py";
    const std::string command = "/usr/bin/python3 '" + script + "' '" + path + "'";
    const std::string output = gleaner::test::CommandOutput(command);
    Json json;
    if (!JsonParser(output).Parse(json)) {
        book.error = "unreadable reader output: " + output.substr(0, 500);
        return book;
    }
    // An "error" string means the script could not read the file, so the remaining fields stay at
    // their defaults.
    if (json["error"].kind == Json::String) {
        book.error = std::string(json["error"].string.begin(), json["error"].string.end());
        return book;
    }
    book.codepage = static_cast<int>(json["codepage"].number);
    book.biff = static_cast<int>(json["biff"].number);
    book.stringsRead = static_cast<int>(json["strings_read"].number);
    book.sstTotal = static_cast<int>(json["sst_total"].number);
    book.sstUnique = static_cast<int>(json["sst_unique"].number);
    book.longestRecord = static_cast<int>(json["longest_record"].number);
    book.streamEndOk = json["stream_end_ok"].number != 0;
    book.extSstOk = json["extsst_ok"].number != 0;
    book.log = json["log"].string;
    for (const Json& s : json["sheets"].items) {
        Sheet sheet;
        sheet.name = s["name"].string;
        for (const Json& r : s["rows"].items) {
            std::vector<Cell> row;
            for (const Json& c : r.items)
                row.push_back(c.kind == Json::String ? Cell(c.string) : std::nullopt);
            sheet.rows.push_back(std::move(row));
        }
        book.sheets.push_back(std::move(sheet));
    }
    return book;
}

// What every good export has: a clean read, records within the limit, consistent string counts.
void ExpectSound(const Workbook& book) {
    EXPECT_EQ(book.error, "");
    EXPECT_EQ(book.log, u"");
    EXPECT_TRUE(book.streamEndOk);
    EXPECT_TRUE(book.extSstOk);
    // 8224 bytes is the most data one BIFF8 record may carry. Longer content has to spill into
    // CONTINUE records.
    EXPECT_LE(book.longestRecord, 8224);
    // Every unique string declared in the table must have been decoded, so a miscounted or broken
    // table shows up here.
    EXPECT_EQ(book.stringsRead, book.sstUnique);
}

// Reads the file and checks it is sound, with one sheet of the given name.
Sheet ReadSheet(const std::string& path, const std::u16string& name = u"Sheet1") {
    const Workbook book = ReadWorkbook(path);
    ExpectSound(book);
    // xlrd reports BIFF8 as 80, and code page 1200 is UTF-16.
    EXPECT_EQ(book.biff, 80);
    EXPECT_EQ(book.codepage, 1200);
    EXPECT_EQ(book.sheets.size(), 1u);
    // The failed expectation does not stop the test, so this return keeps the index below off an
    // empty list.
    if (book.sheets.empty())
        return {};
    EXPECT_EQ(book.sheets[0].name, name);
    return book.sheets[0];
}

// The header expected for MainWindowExportColumns: column 15 first, then 1 to 14, each titled with
// its own number.
std::vector<Cell> MainHeader() {
    std::vector<Cell> header{u"15"};
    for (int c = 1; c <= 14; ++c) {
        const std::string n = std::to_string(c);
        header.push_back(std::u16string(n.begin(), n.end()));
    }
    return header;
}

std::u16string U16(const std::string& ascii) {
    return std::u16string(ascii.begin(), ascii.end());
}

// Names only, in directory order, unsorted. Used to prove no temporary file remains.
std::vector<std::string> FolderEntries(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(folder))
        names.push_back(e.path().filename().string());
    return names;
}

// --- the .xlsx and CSV exports as openpyxl and the csv module see them ---------------------------

struct Export {
    std::string error;
    // Whether the CSV began with a byte order mark.
    bool bom = false;
    bool canonical = false; // CSV: RFC 4180 minimal quoting and CRLF, byte for byte
    std::vector<Sheet> sheets;
};

// Works like ReadWorkbook with read_export.py. kind is passed unquoted as the first argument, and
// the same single-quote rule applies to the path.
Export ReadWith(const char* kind, const std::string& path) {
    Export out;
    const std::string script = gleaner::test::SourceDir() + "/tests/output/read_export.py";
    const std::string command = "/usr/bin/python3 '" + script + "' " + kind + " '" + path + "'";
    const std::string output = gleaner::test::CommandOutput(command);
    Json json;
    if (!JsonParser(output).Parse(json)) {
        out.error = "unreadable reader output: " + output.substr(0, 500);
        return out;
    }
    if (json["error"].kind == Json::String) {
        out.error = std::string(json["error"].string.begin(), json["error"].string.end());
        return out;
    }
    out.bom = json["bom"].number != 0;
    out.canonical = json["canonical"].number != 0;
    for (const Json& s : json["sheets"].items) {
        Sheet sheet;
        sheet.name = s["name"].string;
        for (const Json& r : s["rows"].items) {
            std::vector<Cell> row;
            for (const Json& c : r.items)
                row.push_back(c.kind == Json::String ? Cell(c.string) : std::nullopt);
            sheet.rows.push_back(std::move(row));
        }
        out.sheets.push_back(std::move(sheet));
    }
    return out;
}

// The rows of any export, read by the format's reader; blank cells and empty CSV fields are nullopt.
Rows ReadRows(ExportFormat format, const std::string& path) {
    if (format == ExportFormat::Xls)
        return ReadSheet(path).rows;
    const Export e = ReadWith(format == ExportFormat::Xlsx ? "xlsx" : "csv", path);
    EXPECT_EQ(e.error, "");
    EXPECT_EQ(e.sheets.size(), 1u);
    if (e.sheets.empty())
        return {};
    if (format == ExportFormat::Xlsx) {
        EXPECT_EQ(e.sheets[0].name, u"Sheet1");
    } else {
        EXPECT_TRUE(e.bom);
        EXPECT_TRUE(e.canonical);
    }
    return e.sheets[0].rows;
}

// The order in which the cross-format tests loop; SCOPED_TRACE names the format when one fails.
const ExportFormat kFormats[] = {ExportFormat::Xlsx, ExportFormat::Xls, ExportFormat::Csv};

// Yields stem plus a dot plus the suffix: stem "keep" with Csv gives keep.csv, as the folder
// listing at the end of FailuresSayWhyAndLeaveTheFileAlone expects.
std::string FileFor(const TempDir& dir, ExportFormat format, const std::string& stem = "out") {
    return dir.File(stem + "." + ExportSuffix(format));
}

} // namespace

// Row 1 fills all 15 columns. Row 2 fills columns 15, 1 and 2 and leaves the rest blank, checking
// that quotes, apostrophes and CRLF inside a cell survive.
TEST(SpreadsheetExport, MainWindowColumnsWithChineseTextsAndApostrophes) {
    ResultList list;
    // Row 1: GBK bytes straight from a page; row 2: literals, an apostrophe and blank cells.
    const int r1 = list.AppendResultRow();
    for (int c = 1; c <= 15; ++c)
        list.SetCell(r1, c, "\xB2\xC9\xBC\xAF" + NumberText(c)); // 采集<c>
    const int r2 = list.AppendResultRow();
    list.SetCell(r2, 15, "网页采集器"_t);
    list.SetCell(r2, 1, "it's \"quoted\" 'twice'");
    list.SetCell(r2, 2, "第一行\r\n第二行"_t);
    TempDir dir;
    // A non-ASCII file name also exercises path handling.
    const std::string file = dir.File("结果.xls");

    std::vector<std::pair<int, int>> calls;
    const ExportResult result =
        ExportListToWorkbook(list, MainWindowExportColumns(), file, "[Sheet1]",
                             [&](int maximum, int position) { calls.emplace_back(maximum, position); });
    ASSERT_TRUE(result) << ToUtf8(result.error);
    EXPECT_EQ(result.writtenRows, 2);
    EXPECT_EQ(result.droppedRows, 0);
    EXPECT_EQ(result.cutCells, 0);
    EXPECT_EQ(ExportNotice(result), "");
    // Progress comes as (maximum, position): once before the first row, then after each row. Two
    // rows give (2,0), (2,1), (2,2).
    EXPECT_EQ(calls, (std::vector<std::pair<int, int>>{{2, 0}, {2, 1}, {2, 2}}));

    const Sheet sheet = ReadSheet(file);
    ASSERT_EQ(sheet.rows.size(), 3u);
    EXPECT_EQ(sheet.rows[0], MainHeader());
    std::vector<Cell> row1{u"采集15"};
    for (int c = 1; c <= 14; ++c)
        row1.push_back(u"采集" + U16(std::to_string(c)));
    EXPECT_EQ(sheet.rows[1], row1);
    // Column 15 comes first, so index 0 holds its text, indices 1 and 2 hold columns 1 and 2, and
    // the rest stay blank.
    std::vector<Cell> row2(15, std::nullopt);
    row2[0] = u"网页采集器";
    row2[1] = u"it's \"quoted\" 'twice'";
    row2[2] = u"第一行\r\n第二行";
    EXPECT_EQ(sheet.rows[2], row2);
}

// With no column list the export writes column 0 under the title ID, then columns 1 to 15.
// Brackets around the sheet name are stripped and a bare name is used as given. An empty row still
// gets its ID.
TEST(SpreadsheetExport, DefaultColumnsAndSheetNames) {
    ResultList list;
    list.SetCell(list.AppendResultRow(), 3, "x");
    list.AppendResultRow();
    struct Case {
        Text sheet;
        std::u16string expected;
    };
    const Case cases[] = {{"[Sheet1]", u"Sheet1"}, {"Data", u"Data"}, {"[数据 2024]"_t, u"数据 2024"}};
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(ToUtf8(c.sheet));
        // Every case writes the same file, so each export must replace the one before it.
        const std::string file = dir.File("all.xls");
        const ExportResult result = ExportListToWorkbook(list, std::nullopt, file, c.sheet);
        ASSERT_TRUE(result) << ToUtf8(result.error);
        const Sheet sheet = ReadSheet(file, c.expected);
        ASSERT_EQ(sheet.rows.size(), 3u);
        std::vector<Cell> header{u"ID"};
        for (int col = 1; col <= 15; ++col)
            header.push_back(U16(std::to_string(col)));
        EXPECT_EQ(sheet.rows[0], header);
        std::vector<Cell> row1(16, std::nullopt), row2(16, std::nullopt);
        row1[0] = u"1";
        row1[3] = u"x";
        row2[0] = u"2";
        EXPECT_EQ(sheet.rows[1], row1);
        EXPECT_EQ(sheet.rows[2], row2);
    }
}

// An empty list still reports progress once, as (0,0), and writes the header row.
TEST(SpreadsheetExport, EmptyListGivesTheHeaderRowOnly) {
    ResultList list;
    TempDir dir;
    std::vector<std::pair<int, int>> calls;
    const ExportResult result = ExportListToWorkbook(list, MainWindowExportColumns(), dir.File("empty.xls"), "[Sheet1]",
                                                     [&](int m, int p) { calls.emplace_back(m, p); });
    ASSERT_TRUE(result) << ToUtf8(result.error);
    EXPECT_EQ(calls, (std::vector<std::pair<int, int>>{{0, 0}}));
    const Sheet sheet = ReadSheet(dir.File("empty.xls"));
    ASSERT_EQ(sheet.rows.size(), 1u);
    EXPECT_EQ(sheet.rows[0], MainHeader());
}

// Enough strings, of every length and both character widths, to cross many CONTINUE records at
// every kind of boundary: between strings, inside a string's characters, inside a surrogate pair.
TEST(SpreadsheetExport, StringsAcrossContinueRecordsSurviveIntact) {
    ResultList list;
    std::vector<std::vector<std::u16string>> expected;
    const std::u16string chinese = u"网页采集器导出内容测试";
    // Length cycles from 1 to 37 code units before the row number is appended, so string ends fall
    // at shifting offsets within the records.
    for (int i = 0; i < 3000; ++i) {
        std::u16string a, b;
        const int len = 1 + i % 37;
        for (int k = 0; k < len; ++k) {
            a.push_back(chinese[(i + k) % chinese.size()]);
            b.push_back(static_cast<char16_t>(u'a' + (i + k) % 26));
        }
        a += U16(std::to_string(i));
        b += U16(std::to_string(i));
        if (i % 5 == 0)
            b += u"é"; // Latin-1: still one byte a character
        if (i % 7 == 0)
            a += u"\U00020000"; // a supplementary character, two code units
        const int row = list.AppendResultRow();
        list.SetCell(row, 1, FromUtf16(a));
        list.SetCell(row, 2, FromUtf16(b));
        // Shared text appears once in the unique count but on every row in the total count.
        list.SetCell(row, 3, "重复"_t); // the same text on every row shares one string
        expected.push_back({a, b, u"重复"});
    }
    // Each long text runs to at least 20000 code units, so one string alone has to span several
    // CONTINUE records.
    std::u16string longWide, longLatin, longPairs;
    for (int k = 0; k < 20000; ++k) {
        longWide.push_back(chinese[k % chinese.size()]);
        longLatin.push_back(static_cast<char16_t>(u'A' + k % 26));
    }
    for (int k = 0; k < 6000; ++k)
        longPairs += (k % 3 == 0) ? std::u16string(u"\U0002A6A5") : std::u16string(u"字");
    for (const std::u16string* s : {&longWide, &longLatin, &longPairs}) {
        const int row = list.AppendResultRow();
        list.SetCell(row, 1, FromUtf16(*s));
        list.SetCell(row, 2, FromUtf16(*s + u"!"));
        list.SetCell(row, 3, "重复"_t);
        expected.push_back({*s, *s + u"!", u"重复"});
    }

    TempDir dir;
    const std::string file = dir.File("long.xls");
    const ExportResult result = ExportListToWorkbook(list, std::vector<int>{1, 2, 3}, file);
    ASSERT_TRUE(result) << ToUtf8(result.error);
    const Workbook book = ReadWorkbook(file);
    ExpectSound(book);
    ASSERT_EQ(book.error, "");
    // 3 titles + 2 distinct texts per row + the one shared text.
    EXPECT_EQ(book.sstUnique, 3 + 2 * 3003 + 1);
    // The total counts every string cell: 3 titles plus 3 cells on each of the 3003 rows, 9012.
    // The unique count is 3 + 6006 + 1 = 6010.
    EXPECT_EQ(book.sstTotal, 3 + 3 * 3003);
    ASSERT_EQ(book.sheets.size(), 1u);
    const Rows& rows = book.sheets[0].rows;
    ASSERT_EQ(rows.size(), expected.size() + 1);
    EXPECT_EQ(rows[0], (std::vector<Cell>{u"1", u"2", u"3"}));
    for (std::size_t r = 0; r < expected.size(); ++r) {
        ASSERT_EQ(rows[r + 1].size(), 3u);
        for (int c = 0; c < 3; ++c)
            ASSERT_EQ(rows[r + 1][c], expected[r][c]) << "row " << r + 1 << " column " << c;
    }
}

// The 40000-unit text is cut to 32767. The text of exactly 32767 units is kept and not counted.
// The pair case is cut, so two cells are counted.
TEST(SpreadsheetExport, OverlongCellsAreCutAndCounted) {
    std::u16string over(40000, u'长');
    std::u16string exact(32767, u'满');
    // The pair would occupy units 32767 and 32768, one past the 32767 limit, so only the 32766
    // units before it can remain.
    std::u16string pairAtLimit = std::u16string(32766, u'a') + u"\U00020000" + u"tail";
    ResultList list;
    const int row = list.AppendResultRow();
    list.SetCell(row, 1, FromUtf16(over));
    list.SetCell(row, 2, FromUtf16(exact));
    list.SetCell(row, 3, FromUtf16(pairAtLimit));
    TempDir dir;
    const ExportResult result = ExportListToWorkbook(list, std::vector<int>{1, 2, 3}, dir.File("cut.xls"));
    ASSERT_TRUE(result) << ToUtf8(result.error);
    EXPECT_EQ(result.cutCells, 2);
    EXPECT_NE(ExportNotice(result).find("2 个单元格"_t), std::string::npos) << ToUtf8(ExportNotice(result));
    const Sheet sheet = ReadSheet(dir.File("cut.xls"));
    ASSERT_EQ(sheet.rows.size(), 2u);
    EXPECT_EQ(sheet.rows[1][0], over.substr(0, 32767));
    EXPECT_EQ(sheet.rows[1][1], exact);
    // The pair would straddle the limit, so the cut falls before it.
    EXPECT_EQ(sheet.rows[1][2], std::u16string(32766, u'a'));
}

// The list has two rows more than one sheet can take. The header uses one sheet row, so 65535 data
// rows plus the header read back as 65536 rows.
TEST(SpreadsheetExport, RowsPastOneSheetAreLeftOutAndReported) {
    ResultList list;
    for (int i = 0; i < kWorkbookMaxListRows + 2; ++i)
        list.AppendResultRow(); // column 0 numbers the rows
    TempDir dir;
    int lastMaximum = -1, lastPosition = -1;
    const ExportResult result =
        ExportListToWorkbook(list, std::vector<int>{0}, dir.File("full.xls"), "[Sheet1]", [&](int m, int p) {
            lastMaximum = m;
            lastPosition = p;
        });
    ASSERT_TRUE(result) << ToUtf8(result.error);
    EXPECT_EQ(result.writtenRows, kWorkbookMaxListRows);
    EXPECT_EQ(result.droppedRows, 2);
    // The final progress call reports the rows written, not the list's size.
    EXPECT_EQ(lastMaximum, kWorkbookMaxListRows);
    EXPECT_EQ(lastPosition, kWorkbookMaxListRows);
    EXPECT_NE(ExportNotice(result).find("2 行未导出"_t), std::string::npos) << ToUtf8(ExportNotice(result));
    const Sheet sheet = ReadSheet(dir.File("full.xls"));
    ASSERT_EQ(sheet.rows.size(), 65536u);
    EXPECT_EQ(sheet.rows[1], std::vector<Cell>{u"1"});
    EXPECT_EQ(sheet.rows[65535], std::vector<Cell>{u"65535"});
}

// The callback adds a row at position 1, but the export writes only the two rows present when it
// began.
TEST(SpreadsheetExport, RowsAddedDuringTheExportAreNotExported) {
    ResultList list;
    list.SetCell(list.AppendResultRow(), 1, "a");
    list.SetCell(list.AppendResultRow(), 1, "b");
    TempDir dir;
    const ExportResult result =
        ExportListToWorkbook(list, std::vector<int>{1}, dir.File("snap.xls"), "[Sheet1]", [&](int, int position) {
            if (position == 1)
                list.SetCell(list.AppendResultRow(), 1, "late");
        });
    ASSERT_TRUE(result) << ToUtf8(result.error);
    EXPECT_EQ(result.writtenRows, 2);
    EXPECT_EQ(ReadSheet(dir.File("snap.xls")).rows, (Rows{{u"1"}, {u"a"}, {u"b"}}));
}

// The second file is smaller than the first, which shows the file was replaced rather than
// overwritten in place.
TEST(SpreadsheetExport, SecondExportReplacesTheFirstWhole) {
    TempDir dir;
    const std::string file = dir.File("again.xls");
    ResultList big;
    for (int i = 0; i < 500; ++i)
        big.SetCell(big.AppendResultRow(), 1, "第一次"_t + NumberText(i));
    ASSERT_TRUE(ExportListToWorkbook(big, MainWindowExportColumns(), file));
    const auto firstSize = std::filesystem::file_size(file);

    ResultList small;
    small.SetCell(small.AppendResultRow(), 1, "第二次"_t);
    ASSERT_TRUE(ExportListToWorkbook(small, MainWindowExportColumns(), file));
    EXPECT_LT(std::filesystem::file_size(file), firstSize);
    const Sheet sheet = ReadSheet(file);
    ASSERT_EQ(sheet.rows.size(), 2u);
    EXPECT_EQ(sheet.rows[1][1], u"第二次");
    // No temporary file is left beside it.
    EXPECT_EQ(FolderEntries(dir.Path()), std::vector<std::string>{"again.xls"});
}

// Every refusal must name its reason and leave keep.xls untouched. Refused sheet names: empty
// after brackets are stripped, containing a slash, a bracket or a colon, wrapped in quotes, or 32
// characters long. Column lists must be non-empty and in range; 16 and -1 fail, while column 0 is
// used by other tests.
TEST(SpreadsheetExport, RefusedExportsSayWhyAndLeaveTheFileAlone) {
    ResultList list;
    list.SetCell(list.AppendResultRow(), 1, "x");
    TempDir dir;
    const std::string existing = dir.File("keep.xls");
    WriteFileBytes(existing, "old content");
    ::mkdir(dir.File("folder.xls").c_str(), 0777);

    struct Case {
        const char* name;
        std::string file;
        std::optional<std::vector<int>> columns;
        Text sheet;
        Text reasonPart; // a part of the error text
    };
    const Case cases[] = {
        {"missing folder", dir.File("no/such/folder/x.xls"), std::nullopt, "[Sheet1]", "文件夹不存在"_t},
        {"path is a folder", dir.File("folder.xls"), std::nullopt, "[Sheet1]", "文件夹"_t},
        {"no file name", dir.Path() + "/", std::nullopt, "[Sheet1]", "文件名"_t},
        {"empty sheet", existing, std::nullopt, "[]", "工作表"_t},
        {"sheet with a slash", existing, std::nullopt, "[a/b]", "工作表"_t},
        {"sheet with a bracket", existing, std::nullopt, "[a[b]", "工作表"_t},
        {"sheet with a colon", existing, std::nullopt, "a:b", "工作表"_t},
        {"sheet quoted", existing, std::nullopt, "'x'", "工作表"_t},
        {"sheet too long", existing, std::nullopt, Text(32, 'n'), "工作表"_t},
        {"no columns", existing, std::vector<int>{}, "[Sheet1]", "列"_t},
        {"column 16", existing, std::vector<int>{1, 16}, "[Sheet1]", "16"},
        {"column -1", existing, std::vector<int>{-1}, "[Sheet1]", "-1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ExportResult result = ExportListToWorkbook(list, c.columns, c.file, c.sheet);
        EXPECT_FALSE(result);
        EXPECT_NE(result.error.find(c.reasonPart), std::string::npos) << ToUtf8(result.error);
        EXPECT_EQ(ReadFileBytes(existing), "old content");
    }
    // No refused case left a file, temporary or otherwise.
    EXPECT_EQ(FolderEntries(dir.Path()).size(), 2u); // keep.xls and folder.xls only
    EXPECT_TRUE(std::filesystem::is_empty(dir.File("folder.xls")));

    if (::geteuid() != 0) { // the superuser writes anywhere
        ::mkdir(dir.File("locked").c_str(), 0555);
        const ExportResult result = ExportListToWorkbook(list, std::nullopt, dir.File("locked/x.xls"));
        EXPECT_FALSE(result);
        EXPECT_NE(result.error.find("没有写入权限"_t), std::string::npos) << ToUtf8(result.error);
    }
}

// Texts a spreadsheet or a CSV reader could take for something else come back exactly as collected.
TEST(ExportFormats, EveryFormatGivesBackTheTextsExactly) {
    const std::vector<std::u16string> texts = {
        u"it's \"quoted\" 'twice'",
        u"a,b;c",
        u"第一行\r\n第二行",
        u"lone\rCR",
        u"lone\nLF",
        u"\"",
        u"ctl\x01\x08\x0b\x0c\x1b\x1f\x7f|\tend",
        u"=1+1",
        u"@SUM(A1)",
        u"+1-2",
        u"-3",
        u" leading and trailing ",
        u"_x0041_ and _x000D_ stay literal",
        u"outside the BMP: \U00020000\U0002A6A5 😀",
        u"网页采集器",
    };
    ResultList list;
    const int row1 = list.AppendResultRow();
    for (std::size_t i = 0; i < texts.size(); ++i)
        list.SetCell(row1, static_cast<int>(i) + 1, FromUtf16(texts[i]));
    // Row 2 leaves gaps between filled cells, and its column 15 holds raw page bytes that must
    // arrive decoded.
    const int row2 = list.AppendResultRow(); // blanks between texts
    list.SetCell(row2, 2, "只有第二列"_t);
    list.SetCell(row2, 15, "\xB2\xC9\xBC\xAF"); // GBK bytes straight from a page: 采集
    list.AppendResultRow();                     // a row of blanks only
    list.SetCell(list.AppendResultRow(), 1, "after the blank row");

    std::vector<Cell> expected1{texts[14]}; // column 15 first, then 1 to 14
    for (int i = 0; i < 14; ++i)
        expected1.push_back(texts[i]);
    std::vector<Cell> expected2(15, std::nullopt);
    expected2[0] = u"采集";
    expected2[2] = u"只有第二列";
    std::vector<Cell> expected4(15, std::nullopt);
    expected4[1] = u"after the blank row";

    TempDir dir;
    for (ExportFormat format : kFormats) {
        SCOPED_TRACE(ExportSuffix(format));
        const std::string file = FileFor(dir, format, "文本");
        std::vector<std::pair<int, int>> calls;
        const ExportResult result =
            ExportList(list, MainWindowExportColumns(), file, format,
                       [&](int maximum, int position) { calls.emplace_back(maximum, position); });
        ASSERT_TRUE(result) << ToUtf8(result.error);
        EXPECT_EQ(result.writtenRows, 4);
        EXPECT_EQ(result.droppedRows, 0);
        EXPECT_EQ(result.cutCells, 0);
        EXPECT_EQ(ExportNotice(result), "");
        // Four rows give five progress calls: (4,0) before the first row, then one after each row.
        EXPECT_EQ(calls, (std::vector<std::pair<int, int>>{{4, 0}, {4, 1}, {4, 2}, {4, 3}, {4, 4}}));

        Rows rows = ReadRows(format, file);
        ASSERT_GE(rows.size(), 4u);
        // Readers differ in how they give a row of blanks; what matters is that it is blank.
        for (Cell& c : rows[3])
            EXPECT_EQ(c, std::nullopt);
        // The blank row is emptied so it compares equal to the empty expected row, whatever length
        // the reader returned.
        rows[3].clear();
        // Non-empty rows are padded or cut to 15 cells, since some readers drop trailing blanks.
        for (auto& row : rows)
            row.resize(row.empty() ? 0 : 15);
        const Rows expected{MainHeader(), expected1, expected2, {}, expected4};
        ASSERT_EQ(rows.size(), expected.size());
        for (std::size_t r = 0; r < rows.size(); ++r)
            for (std::size_t c = 0; c < rows[r].size(); ++c)
                EXPECT_EQ(rows[r][c], expected[r][c]) << "row " << r << " column " << c;
    }
}

// CSV has no cell limit, so every text stays whole and nothing is counted as cut. Both workbook
// formats cut at 32767 units and back off before a pair that would straddle the limit.
TEST(ExportFormats, OverlongTextsAreCutInWorkbooksAndKeptWholeInCsv) {
    const std::u16string over(40000, u'长');
    const std::u16string exact(32767, u'满');
    const std::u16string pairAtLimit = std::u16string(32766, u'a') + u"\U00020000" + u"tail";
    // Escapes must not push a text past the limit either: each "_x0041_" is written longer.
    std::u16string escapes;
    // Stops after 4680 repeats, at 32760 units, which is under the limit as plain text.
    while (escapes.size() < 32760)
        escapes += u"_x0041_";
    ResultList list;
    const int row = list.AppendResultRow();
    list.SetCell(row, 1, FromUtf16(over));
    list.SetCell(row, 2, FromUtf16(exact));
    list.SetCell(row, 3, FromUtf16(pairAtLimit));
    list.SetCell(row, 4, FromUtf16(escapes));
    TempDir dir;
    for (ExportFormat format : kFormats) {
        SCOPED_TRACE(ExportSuffix(format));
        const std::string file = FileFor(dir, format);
        const ExportResult result = ExportList(list, std::vector<int>{1, 2, 3, 4}, file, format);
        ASSERT_TRUE(result) << ToUtf8(result.error);
        const Rows rows = ReadRows(format, file);
        ASSERT_EQ(rows.size(), 2u);
        ASSERT_EQ(rows[1].size(), 4u);
        EXPECT_EQ(rows[1][1], exact);
        if (format == ExportFormat::Csv) {
            EXPECT_EQ(result.cutCells, 0);
            EXPECT_EQ(rows[1][0], over);
            EXPECT_EQ(rows[1][2], pairAtLimit);
            EXPECT_EQ(rows[1][3], escapes);
            continue;
        }
        EXPECT_EQ(rows[1][0], over.substr(0, 32767));
        EXPECT_EQ(rows[1][2], std::u16string(32766, u'a')); // the pair would straddle the limit
        if (format == ExportFormat::Xls) {
            EXPECT_EQ(result.cutCells, 2);
            EXPECT_EQ(rows[1][3], escapes);
        } else {
            // Excel counts the escaped form against its limit, so that text is cut to a prefix.
            EXPECT_EQ(result.cutCells, 3);
            ASSERT_TRUE(rows[1][3]);
            EXPECT_LT(rows[1][3]->size(), escapes.size());
            EXPECT_EQ(*rows[1][3], escapes.substr(0, rows[1][3]->size()));
        }
        EXPECT_NE(ExportNotice(result).find("个单元格超过 32767 个字符，已截断"_t), std::string::npos);
    }
}

// The row limits are one less than the sheet sizes, leaving room for the header. A limit of 0
// means CSV has none. The trailing argument 5 caps every format at five rows.
TEST(ExportFormats, RowsPastTheLimitAreLeftOutAndReported) {
    EXPECT_EQ(ExportMaxListRows(ExportFormat::Xlsx), 1048575);
    EXPECT_EQ(ExportMaxListRows(ExportFormat::Xls), 65535);
    EXPECT_EQ(ExportMaxListRows(ExportFormat::Csv), 0);
    ResultList list;
    for (int i = 0; i < 7; ++i)
        list.AppendResultRow(); // column 0 numbers the rows
    TempDir dir;
    for (ExportFormat format : kFormats) {
        SCOPED_TRACE(ExportSuffix(format));
        const std::string file = FileFor(dir, format);
        int lastMaximum = -1, lastPosition = -1;
        const ExportResult result = ExportList(
            list, std::vector<int>{0}, file, format, [&](int m, int p) { lastMaximum = m, lastPosition = p; }, 5);
        ASSERT_TRUE(result) << ToUtf8(result.error);
        EXPECT_EQ(result.writtenRows, 5);
        EXPECT_EQ(result.droppedRows, 2);
        EXPECT_EQ(lastMaximum, 5);
        EXPECT_EQ(lastPosition, 5);
        // The notice text is checked exactly, with both the cap and the dropped count filled in.
        EXPECT_EQ(ExportNotice(result), "工作表最多容纳 5 行数据，另有 2 行未导出。"_t);
        const Rows rows = ReadRows(format, file);
        ASSERT_EQ(rows.size(), 6u);
        // Row 5 after the header is the fifth data row, and column 0 numbers it 5.
        EXPECT_EQ(rows[5], std::vector<Cell>{u"5"});
    }
    // Without a lower limit CSV takes every row.
    const ExportResult all = ExportList(list, std::vector<int>{0}, dir.File("all.csv"), ExportFormat::Csv);
    EXPECT_EQ(all.writtenRows, 7);
    EXPECT_EQ(all.droppedRows, 0);
}

// A recognised suffix in the file name wins over the chosen type, ignoring case. Otherwise the
// type's suffix is appended, even after another suffix such as .txt or .2024. Only the last path
// component counts, and a name that is just ".csv" still selects CSV.
TEST(ExportFormats, SuffixesAndTypesChooseTheFormat) {
    struct Case {
        std::string typed;
        ExportFormat type;
        std::string file;
        ExportFormat format;
    };
    const Case cases[] = {
        {"/d/data", ExportFormat::Xlsx, "/d/data.xlsx", ExportFormat::Xlsx},
        {"/d/data", ExportFormat::Csv, "/d/data.csv", ExportFormat::Csv},
        {"/d/data.XLS", ExportFormat::Xlsx, "/d/data.XLS", ExportFormat::Xls},
        {"/d/data.csv", ExportFormat::Xls, "/d/data.csv", ExportFormat::Csv},
        {"/d/data.xlsx", ExportFormat::Csv, "/d/data.xlsx", ExportFormat::Xlsx},
        {"/d/data.txt", ExportFormat::Xlsx, "/d/data.txt.xlsx", ExportFormat::Xlsx},
        {"/d/报表.2024", ExportFormat::Xls, "/d/报表.2024.xls", ExportFormat::Xls},
        {"/d.csv/data", ExportFormat::Xlsx, "/d.csv/data.xlsx", ExportFormat::Xlsx},
        {"/d/.csv", ExportFormat::Xlsx, "/d/.csv", ExportFormat::Csv},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        std::string file = c.typed;
        EXPECT_EQ(ResolveExportFile(file, c.type), c.format);
        EXPECT_EQ(file, c.file);
    }
    // No suffix or an unknown one gives nullopt. Matching ignores case.
    EXPECT_EQ(ExportFormatOfFile("rows"), std::nullopt);
    EXPECT_EQ(ExportFormatOfFile("rows.xlsm"), std::nullopt);
    EXPECT_EQ(ExportFormatOfFile("rows.Csv"), ExportFormat::Csv);

    // The export itself writes what it is told, whatever the name.
    ResultList list;
    list.SetCell(list.AppendResultRow(), 1, "x");
    TempDir dir;
    // ExportList writes the format it is given, even when the name has no suffix.
    ASSERT_TRUE(ExportList(list, MainWindowExportColumns(), dir.File("no suffix"), ExportFormat::Xlsx));
    EXPECT_EQ(ReadRows(ExportFormat::Xlsx, dir.File("no suffix")).size(), 2u);
}

// Tried for every format: a missing folder, a folder with the file's name, a trailing slash, and,
// unless root, a read-only folder. Then invalid columns, and finally a good export over the kept
// file.
TEST(ExportFormats, FailuresSayWhyAndLeaveTheFileAlone) {
    ResultList list;
    for (int i = 0; i < 3; ++i)
        list.SetCell(list.AppendResultRow(), 1, "新"_t);
    TempDir dir;
    ::mkdir(dir.File("locked").c_str(), 0555);
    for (ExportFormat format : kFormats) {
        SCOPED_TRACE(ExportSuffix(format));
        const std::string existing = FileFor(dir, format, "keep");
        WriteFileBytes(existing, "old content");
        ::mkdir(FileFor(dir, format, "folder").c_str(), 0777);
        struct Case {
            const char* name;
            std::string file;
            Text reasonPart;
        };
        std::vector<Case> cases = {
            {"missing folder", dir.File(std::string("no/such/x.") + ExportSuffix(format)), "文件夹不存在"_t},
            {"path is a folder", FileFor(dir, format, "folder"), "同名的文件夹已存在"_t},
            {"no file name", dir.Path() + "/", "文件名"_t},
        };
        if (::geteuid() != 0) // the superuser writes anywhere; see below
            cases.push_back(
                {"read-only folder", dir.File(std::string("locked/x.") + ExportSuffix(format)), "没有写入权限"_t});
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            const ExportResult result = ExportList(list, MainWindowExportColumns(), c.file, format);
            EXPECT_FALSE(result);
            EXPECT_NE(result.error.find(c.reasonPart), std::string::npos) << ToUtf8(result.error);
        }
        EXPECT_EQ(ReadFileBytes(existing), "old content");
        const ExportResult badColumns = ExportList(list, std::vector<int>{1, 16}, existing, format);
        EXPECT_FALSE(badColumns);
        EXPECT_EQ(ReadFileBytes(existing), "old content");

        // A good export replaces the file whole and leaves no temporary file beside it.
        ASSERT_TRUE(ExportList(list, MainWindowExportColumns(), existing, format));
        // Three data rows plus the header.
        EXPECT_EQ(ReadRows(format, existing).size(), 4u);
    }
    std::vector<std::string> names = FolderEntries(dir.Path());
    std::sort(names.begin(), names.end());
    // Only the files and folders the test made remain, so no export left a temporary file.
    EXPECT_EQ(names, (std::vector<std::string>{"folder.csv", "folder.xls", "folder.xlsx", "keep.csv", "keep.xls",
                                               "keep.xlsx", "locked"}));
    EXPECT_TRUE(std::filesystem::is_empty(dir.File("locked")));
}

// The superuser writes anywhere, so the read-only folder is tried by a child that gave that up.
TEST(ExportFormats, AReadOnlyFolderIsRefusedForAnOrdinaryUser) {
    // Only root runs this test; anyone else already meets the read-only folder in
    // FailuresSayWhyAndLeaveTheFileAlone.
    if (::geteuid() != 0)
        GTEST_SKIP() << "covered by FailuresSayWhyAndLeaveTheFileAlone";
    ResultList list;
    list.SetCell(list.AppendResultRow(), 1, "x");
    TempDir dir;
    ::chmod(dir.Path().c_str(), 0755);
    ::mkdir(dir.File("locked").c_str(), 0555);
    for (ExportFormat format : kFormats) {
        SCOPED_TRACE(ExportSuffix(format));
        const std::string file = dir.File(std::string("locked/x.") + ExportSuffix(format));
        // The child reports through its exit status. _exit skips atexit handlers and static
        // destructors, so the child does not run the parent's test teardown.
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // The group is dropped before the user, because once the user id is no longer 0 the
            // process may not change its group.
            if (::setgid(65534) != 0 || ::setuid(65534) != 0)
                ::_exit(3);
            const ExportResult result = ExportList(list, MainWindowExportColumns(), file, format);
            ::_exit(result ? 1 : result.error.find("没有写入权限"_t) == std::string::npos ? 2 : 0);
        }
        int status = -1;
        ::waitpid(child, &status, 0);
        EXPECT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0) << "1: written, 2: another reason, 3: could not drop the superuser";
    }
    // None of the children wrote anything into the read-only folder.
    EXPECT_TRUE(std::filesystem::is_empty(dir.File("locked")));
}
