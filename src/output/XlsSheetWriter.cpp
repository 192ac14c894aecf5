// The .xls writer: cells go into the BIFF8 shared string table as they come; the whole stream is
// written into an OLE2 container at Finish.

#include "output/Biff8Writer.h"
#include "output/OleFile.h"
#include "output/SheetWriter.h"

namespace gleaner {
namespace {

class XlsSheetWriter final : public SheetWriter {
public:
    XlsSheetWriter(const std::string& file, std::u16string_view sheet, int columnCount)
        : file_(file), book_(sheet, columnCount) {}

    bool AddRow(const std::vector<Text>& cells, int& cut) override {
        for (const Text& cell : cells) {
            if (book_.AddCell(ToUtf16(cell)))
                ++cut;
        }
        if (book_.TooLarge()) {
            error_ = "导出的内容太多，超出了 Excel 97-2003 工作簿的容量"_t;
            return false;
        }
        return true;
    }

    bool Finish() override {
        return WriteOleFile(
            file_, "Workbook", [&](const OleStreamSink& sink) { return book_.Write(sink); }, error_);
    }

private:
    std::string file_;
    biff8::Workbook book_;
};

} // namespace

std::unique_ptr<SheetWriter> OpenXlsWriter(const std::string& file, std::u16string_view sheet, int columnCount) {
    return std::make_unique<XlsSheetWriter>(file, sheet, columnCount);
}

} // namespace gleaner
