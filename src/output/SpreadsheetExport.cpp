// The one export operation: checks the columns, takes the row count once, hands the header and the
// rows to the format's writer, drives the progress and counts what the format could not hold.

#include "output/SpreadsheetExport.h"

#include "output/Biff8Writer.h"
#include "output/SheetWriter.h"

#include <algorithm>
#include <cctype>

namespace gleaner {
namespace {

// A result holding only the error, used by the early exits.
ExportResult Failed(Text error) {
    ExportResult r;
    r.error = std::move(error);
    return r;
}

// Empty text when the list is not empty and every index lies in 0 to ColumnCount - 1; otherwise
// the first problem found.
Text CheckColumns(const std::vector<int>& cols) {
    if (cols.empty())
        return "没有要导出的列"_t;
    for (int c : cols) {
        if (c < 0 || c >= ResultList::ColumnCount)
            return "没有第 "_t + NumberText(c) + " 列"_t;
    }
    return {};
}

std::string LowerSuffix(const std::string& file) {
    const std::size_t slash = file.rfind('/');
    const std::size_t dot = file.rfind('.');
    // Only a dot after the last slash starts a suffix: "a.b/file" gives none, and "Report.XLSX"
    // gives "xlsx".
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return {};
    std::string suffix = file.substr(dot + 1);
    for (char& c : suffix)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return suffix;
}

// The first `rows` rows of the columns, header included.
SheetExtent ExtentOf(const ResultList& list, const std::vector<int>& cols, int rows) {
    SheetExtent extent;
    // The header counts as one row, with every one of its cells counted as not empty.
    extent.rows = 1;
    extent.cells = cols.size();
    for (int c : cols)
        extent.textBytes += ResultList::ColumnTitle(c).size();
    list.VisitRows([&](const ResultList::RowView& cells) {
        // extent.rows includes the header, so counting stops once `rows` list rows are in,
        // although VisitRows still walks the rest.
        if (extent.rows > static_cast<std::uint64_t>(rows))
            return;
        ++extent.rows;
        for (int c : cols) {
            extent.cells += !cells[c].empty();
            extent.textBytes += cells[c].size();
        }
    });
    return extent;
}

// listRows: the list's row count, taken once before the export; rows appended later are not exported.
ExportResult WriteRows(const ResultList& list, int listRows, const std::vector<int>& cols, SheetWriter& writer,
                       int maxListRows, const ExportProgress& progress) {
    // A limit of 0 or less means none. For example, 5000 rows with a limit of 1000 write 1000 rows
    // and report 4000 as dropped.
    const int rows = maxListRows > 0 ? std::min(listRows, maxListRows) : listRows;
    ExportResult result;
    result.droppedRows = listRows - rows;
    result.maxListRows = maxListRows;

    std::vector<Text> cells;
    for (int c : cols)
        cells.push_back(ResultList::ColumnTitle(c));
    // Cells cut from the header go to this local and are not reported.
    int cut = 0;
    if (!writer.AddRow(cells, cut))
        return Failed(writer.Error());
    // progress receives the total and the rows done, starting at 0 once the header is written.
    if (progress)
        progress(rows, 0);
    for (int r = 0; r < rows; ++r) {
        for (std::size_t i = 0; i < cols.size(); ++i)
            cells[i] = list.Cell(r, cols[i]);
        if (!writer.AddRow(cells, result.cutCells))
            return Failed(writer.Error());
        if (progress)
            progress(rows, r + 1);
    }
    // Only Finish puts the file in place; an earlier failure leaves the target unchanged.
    if (!writer.Finish())
        return Failed(writer.Error());
    result.ok = true;
    result.writtenRows = rows;
    return result;
}

} // namespace

int ExportMaxListRows(ExportFormat format) {
    switch (format) {
    case ExportFormat::Xlsx:
        return kXlsxMaxListRows;
    case ExportFormat::Xls:
        return kWorkbookMaxListRows;
    case ExportFormat::Csv:
        break;
    }
    // 0 means CSV has no row limit.
    return 0;
}

const char* ExportSuffix(ExportFormat format) {
    switch (format) {
    case ExportFormat::Xlsx:
        return "xlsx";
    case ExportFormat::Xls:
        return "xls";
    case ExportFormat::Csv:
        break;
    }
    return "csv";
}

std::optional<ExportFormat> ExportFormatOfFile(const std::string& file) {
    const std::string suffix = LowerSuffix(file);
    // A typed suffix that names a known format chooses that format, in any letter case.
    for (ExportFormat f : {ExportFormat::Xlsx, ExportFormat::Xls, ExportFormat::Csv}) {
        if (suffix == ExportSuffix(f))
            return f;
    }
    return std::nullopt;
}

ExportFormat ResolveExportFile(std::string& file, ExportFormat chosenType) {
    if (const auto typed = ExportFormatOfFile(file))
        return *typed;
    // An unknown or missing suffix is kept and the chosen one is added: "out.txt" with Xlsx
    // becomes "out.txt.xlsx", while "out.CSV" stays as it is and exports as CSV.
    file += ".";
    file += ExportSuffix(chosenType);
    return chosenType;
}

std::vector<int> MainWindowExportColumns() {
    // Column 15 comes first, then columns 1 to 14; column 0 is not exported.
    std::vector<int> columns{15};
    for (int c = 1; c <= 14; ++c)
        columns.push_back(c);
    return columns;
}

ExportResult ExportList(const ResultList& list, const std::vector<int>& columns, const std::string& file,
                        ExportFormat format, const ExportProgress& progress, int maxListRows) {
    if (Text error = CheckColumns(columns); !error.empty())
        return Failed(error);
    const int formatRows = ExportMaxListRows(format);
    // The caller's limit is kept only if it is positive and within the format's limit. For CSV a
    // non-positive limit becomes 0, meaning no limit.
    if (maxListRows <= 0 || (formatRows > 0 && maxListRows > formatRows))
        maxListRows = formatRows;

    // Taken once, before the writer opens, so rows added during the export are left out.
    const int listRows = list.RowCount();
    Text error;
    std::unique_ptr<SheetWriter> writer;
    switch (format) {
    case ExportFormat::Xls:
        if (static_cast<int>(columns.size()) > biff8::kMaxColumns)
            return Failed("导出的列超过 256 列"_t);
        writer = OpenXlsWriter(file, u"Sheet1", static_cast<int>(columns.size()));
        break;
    case ExportFormat::Xlsx:
        // The xlsx writer gets the extent it will actually receive, header included, so it can
        // choose its form beforehand.
        writer = OpenXlsxWriter(file, ExtentOf(list, columns, std::min(listRows, maxListRows)), error);
        break;
    case ExportFormat::Csv:
        writer = OpenCsvWriter(file, error);
        break;
    }
    if (!writer)
        return Failed(error);
    return WriteRows(list, listRows, columns, *writer, maxListRows, progress);
}

ExportResult ExportListToWorkbook(const ResultList& list, const std::optional<std::vector<int>>& columns,
                                  const std::string& file, const Text& sheet, const ExportProgress& progress) {
    std::vector<int> cols;
    if (columns) {
        cols = *columns;
    } else {
        // With no column list, every column of the list is exported in order.
        for (int c = 0; c < ResultList::ColumnCount; ++c)
            cols.push_back(c);
    }
    if (Text error = CheckColumns(cols); !error.empty())
        return Failed(error);
    if (static_cast<int>(cols.size()) > biff8::kMaxColumns)
        return Failed("导出的列超过 256 列"_t);

    Text sheetName = sheet;
    // A name in square brackets loses them, so "[数据]" becomes "数据"; the error message quotes the
    // name as given.
    if (sheetName.size() >= 2 && sheetName.front() == '[' && sheetName.back() == ']')
        sheetName = sheetName.substr(1, sheetName.size() - 2);
    const std::u16string sheet16 = ToUtf16(sheetName);
    if (!biff8::IsValidSheetName(sheet16))
        return Failed("工作表名称无效："_t + sheet);
    const auto writer = OpenXlsWriter(file, sheet16, static_cast<int>(cols.size()));
    // The workbook holds at most kWorkbookMaxListRows list rows; the rest are counted as dropped.
    return WriteRows(list, list.RowCount(), cols, *writer, kWorkbookMaxListRows, progress);
}

Text ExportNotice(const ExportResult& result) {
    Text notice;
    if (result.droppedRows > 0)
        notice += "工作表最多容纳 "_t + NumberText(result.maxListRows) + " 行数据，另有 "_t +
                  NumberText(result.droppedRows) + " 行未导出。"_t;
    // The row notice and the cell notice are joined by a line break when both apply.
    if (result.cutCells > 0) {
        if (!notice.empty())
            notice += "\n";
        notice += "有 "_t + NumberText(result.cutCells) + " 个单元格超过 "_t + NumberText(kWorkbookMaxCellChars) +
                  " 个字符，已截断。"_t;
    }
    return notice;
}

} // namespace gleaner
