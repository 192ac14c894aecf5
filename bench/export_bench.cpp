// The export in its formats:
// - BM_ExportFullSheet: .xls at its size limit, 65,535 rows of 15 distinct 20-character Chinese texts
//   (every cell a new shared string, the worst case for the string table);
// - BM_ExportXlsx / BM_ExportCsv: 200,000 such rows to .xlsx and to CSV;
// - BM_XlsxRowLimit: 1,048,577 one-cell rows to .xlsx, of which the last two do not fit.
// Reports seconds per export and, as counters, the peak resident memory while exporting
// (peak_rss_MiB: the process's high-water mark, reset before the export; export_MiB: that less
// what the process held before, i.e. what the export itself took) and the list's own memory.
// --csv=FILE writes the 200,000 rows as CSV (through the CSV export) for bench/run-export.sh to
// hand to LibreOffice, before the benchmarks run.

#include "output/SpreadsheetExport.h"

#include "support/TestSupport.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <unistd.h>

using namespace gleaner;

namespace {

constexpr int kLargeRows = 200000;

// VmRSS or VmHWM of /proc/self/status, in MiB.
double StatusMiB(const char* key) {
    std::ifstream status("/proc/self/status");
    std::string line;
    const std::size_t n = std::strlen(key);
    while (std::getline(status, line)) {
        if (line.compare(0, n, key) == 0 && line.size() > n && line[n] == ':')
            return std::stod(line.substr(n + 1)) / 1024.0; // kB
    }
    return 0;
}

// Resets the high-water mark of the resident memory to the current size (Linux 4.0 and later).
void ResetPeakRss() {
    std::ofstream("/proc/self/clear_refs") << "5";
}

// rows × 15 distinct 20-character Chinese texts in columns 1 to 15, the same on every run.
ResultList& ChineseList(int rows, double& listMiB) {
    static ResultList list;
    static double rss = 0;
    if (list.RowCount() < rows) {
        const double before = StatusMiB("VmRSS");
        std::mt19937 random(2024);
        std::uniform_int_distribution<int> character(0x4E00, 0x9FA5); // common CJK ideographs
        std::vector<Text> cells(15);
        while (list.RowCount() < rows) {
            for (Text& cell : cells) {
                std::u16string text;
                for (int k = 0; k < 20; ++k)
                    text.push_back(static_cast<char16_t>(character(random)));
                cell = FromUtf16(text);
            }
            list.AppendResultRow(cells);
        }
        rss += StatusMiB("VmRSS") - before;
    }
    listMiB = rss;
    return list;
}

void Export(benchmark::State& state, const ResultList& list, int rows, ExportFormat format,
            const std::vector<int>& columns, double listMiB) {
    gleaner::test::TempDir dir;
    const std::string file = dir.File(std::string("bench.") + ExportSuffix(format));
    const int limit = ExportMaxListRows(format);
    const int expected = limit > 0 ? std::min(rows, limit) : rows;
    bool ok = true;
    double peak = 0, exportMiB = 0;
    for (auto _ : state) {
        const double before = StatusMiB("VmRSS");
        ResetPeakRss();
        const ExportResult result = ExportList(list, columns, file, format);
        peak = std::max(peak, StatusMiB("VmHWM"));
        exportMiB = std::max(exportMiB, StatusMiB("VmHWM") - before);
        ok = ok && result.ok && result.writtenRows == expected && result.droppedRows == list.RowCount() - expected;
        if (!result.ok)
            std::fprintf(stderr, "%s\n", ToUtf8(result.error).c_str());
    }
    if (!ok)
        state.SkipWithError("export failed or wrote the wrong number of rows");
    state.counters["rows"] = expected;
    state.counters["list_MiB"] = listMiB;
    state.counters["peak_rss_MiB"] = peak;
    state.counters["export_MiB"] = exportMiB;
    state.counters["file_MiB"] = static_cast<double>(std::filesystem::file_size(file)) / (1024.0 * 1024.0);
}

void BM_ExportFullSheet(benchmark::State& state) {
    double listMiB = 0;
    const ResultList& list = ChineseList(kWorkbookMaxListRows, listMiB);
    Export(state, list, kWorkbookMaxListRows, ExportFormat::Xls, MainWindowExportColumns(), listMiB);
}

void BM_ExportXlsx(benchmark::State& state) {
    double listMiB = 0;
    const ResultList& list = ChineseList(kLargeRows, listMiB);
    Export(state, list, kLargeRows, ExportFormat::Xlsx, MainWindowExportColumns(), listMiB);
}

void BM_ExportCsv(benchmark::State& state) {
    double listMiB = 0;
    const ResultList& list = ChineseList(kLargeRows, listMiB);
    Export(state, list, kLargeRows, ExportFormat::Csv, MainWindowExportColumns(), listMiB);
}

// The real sheet limit: every row but the last two is written, and those two are reported.
void BM_XlsxRowLimit(benchmark::State& state) {
    static ResultList list;
    const double before = StatusMiB("VmRSS");
    while (list.RowCount() < kXlsxMaxListRows + 2)
        list.AppendResultRow(); // column 0 numbers the rows
    Export(state, list, kXlsxMaxListRows + 2, ExportFormat::Xlsx, {0}, StatusMiB("VmRSS") - before);
}

} // namespace

// The .xls export is the slowest per row (the whole string table is built in memory).
BENCHMARK(BM_ExportFullSheet)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ExportXlsx)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_ExportCsv)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_XlsxRowLimit)->Unit(benchmark::kMillisecond)->Iterations(1);

int main(int argc, char** argv) {
    // --csv=FILE is ours; every other argument goes to Google Benchmark.
    std::vector<char*> args;
    for (int i = 0; i < argc; ++i) {
        if (std::strncmp(argv[i], "--csv=", 6) != 0) {
            args.push_back(argv[i]);
            continue;
        }
        double listMiB = 0;
        const ExportResult result =
            ExportList(ChineseList(kLargeRows, listMiB), MainWindowExportColumns(), argv[i] + 6, ExportFormat::Csv);
        if (!result) {
            std::fprintf(stderr, "%s\n", ToUtf8(result.error).c_str());
            return 1;
        }
        std::printf("csv: %s, %d rows\n", argv[i] + 6, result.writtenRows);
    }
    int benchArgc = static_cast<int>(args.size());
    benchmark::Initialize(&benchArgc, args.data());
    if (benchmark::ReportUnrecognizedArguments(benchArgc, args.data()))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
