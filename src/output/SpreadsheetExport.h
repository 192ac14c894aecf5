#pragma once
// Export of the result list to a file the user names, in one of three formats: a header row of the
// exported columns' titles, then one row per list row, in list order, every cell a text.
// One writer per format (SheetWriter.h) behind the one operation, ExportList.

#include "collect/ResultList.h"
#include "text/Text.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace gleaner {

enum class ExportFormat {
    Xlsx, ///< Office Open XML workbook, sheet Sheet1
    Xls,  ///< Excel 97-2003 workbook, sheet Sheet1
    Csv,  ///< UTF-8 with a byte-order mark, RFC 4180, CRLF
};

/// One .xls sheet holds 65,536 rows; the header takes one.
constexpr int kWorkbookMaxListRows = 65535;
/// One .xlsx sheet holds 1,048,576 rows; the header takes one.
constexpr int kXlsxMaxListRows = 1048575;
/// Longest cell text of both workbook formats, in UTF-16 code units. CSV keeps texts whole.
constexpr int kWorkbookMaxCellChars = 32767;

/// The list rows a file of the format holds; 0 for no limit (CSV).
int ExportMaxListRows(ExportFormat format);
/// "xlsx", "xls" or "csv".
const char* ExportSuffix(ExportFormat format);
/// The format named by the file's suffix (.xlsx, .xls or .csv, in any case); nullopt for another
/// suffix or none.
std::optional<ExportFormat> ExportFormatOfFile(const std::string& file);
/// A name chosen in a save dialog with a file type: a suffix of the three formats wins over the
/// type; any other name gets the type's suffix appended ("data" and "data.txt" become "data.xlsx"
/// and "data.txt.xlsx"). Returns the format and completes `file`.
ExportFormat ResolveExportFile(std::string& file, ExportFormat chosenType);

/// How an export went. When ok is false nothing was written (a file already at the path is left as
/// it was) and error says why. When ok is true the file is complete, but droppedRows list rows
/// past the format's limit (maxListRows) were left out and cutCells cells were cut to
/// kWorkbookMaxCellChars; ExportNotice words that for the user.
struct ExportResult {
    bool ok = false;
    Text error;
    int writtenRows = 0; // list rows in the file, the header not counted
    int droppedRows = 0;
    int cutCells = 0;
    int maxListRows = 0; // the limit that applied; 0: none
    explicit operator bool() const { return ok; }
};

/// Called with position 0 before the first row, then with position j after row j.
using ExportProgress = std::function<void(int maximum, int position)>;

/// Writes the list's rows to `file` (a UTF-8 path) in `format`, replacing any file there
/// atomically (a sibling temporary file, then rename).
/// - columns: 0-based list columns in export order; an empty list of columns, an index outside
///   0..15 or (.xls) more than 256 columns is refused.
/// - maxListRows: a lower row limit than the format's own (0: the format's); rows past it are
///   left out and counted in droppedRows, the first ones still written.
/// The row count is read once at the start; rows appended meanwhile are not exported. Empty cell
/// texts leave their cells blank.
ExportResult ExportList(const ResultList& list, const std::vector<int>& columns, const std::string& file,
                        ExportFormat format, const ExportProgress& progress = {}, int maxListRows = 0);

/// The .xls export with a sheet name of choice: "[Sheet1]" names the sheet Sheet1 (surrounding
/// brackets are stripped); a name Excel does not accept (empty, over 31 characters, one of
/// : \ / ? * [ ], a leading or trailing apostrophe) is refused. columns: std::nullopt exports all,
/// 0 to 15.
ExportResult ExportListToWorkbook(const ResultList& list, const std::optional<std::vector<int>>& columns,
                                  const std::string& file, const Text& sheet = "[Sheet1]",
                                  const ExportProgress& progress = {});

/// The main window's export columns: 15 first, then 1 to 14 ("ID" is left out).
std::vector<int> MainWindowExportColumns();

/// The warning to show beside success: rows left out, cells cut. Empty when there is none.
Text ExportNotice(const ExportResult& result);

} // namespace gleaner
