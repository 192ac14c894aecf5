// The CSV writer: RFC 4180 with CRLF row ends, UTF-8 behind a byte-order mark (spreadsheet programs
// take a file without one for the local code page). Texts go out whole: CSV has no cell limit.

#include "output/ExportFile.h"
#include "output/SheetWriter.h"

namespace gleaner {
namespace {

constexpr std::size_t kFlushBytes = 1 << 20;

class CsvSheetWriter final : public SheetWriter {
public:
    bool Open(const std::string& file) {
        if (!file_.Create(file, error_))
            return false;
        buffer_ = "\xEF\xBB\xBF";
        return true;
    }

    bool AddRow(const std::vector<Text>& cells, int&) override {
        for (std::size_t i = 0; i < cells.size(); ++i) {
            if (i > 0)
                buffer_.push_back(',');
            const std::string utf8 = ToUtf8(cells[i]);
            if (utf8.find_first_of(",\"\r\n") == std::string::npos) {
                buffer_ += utf8;
                continue;
            }
            buffer_.push_back('"');
            for (char c : utf8) {
                if (c == '"')
                    buffer_.push_back('"');
                buffer_.push_back(c);
            }
            buffer_.push_back('"');
        }
        buffer_ += "\r\n";
        if (buffer_.size() < kFlushBytes)
            return true;
        const bool ok = file_.Write(buffer_, error_);
        buffer_.clear();
        return ok;
    }

    bool Finish() override { return file_.Write(buffer_, error_) && file_.Commit(error_); }

private:
    ExportFile file_;
    std::string buffer_;
};

} // namespace

std::unique_ptr<SheetWriter> OpenCsvWriter(const std::string& file, Text& error) {
    auto writer = std::make_unique<CsvSheetWriter>();
    if (!writer->Open(file)) {
        error = writer->Error();
        return nullptr;
    }
    return writer;
}

} // namespace gleaner
