// The .xlsx writer on libxlsxwriter's constant-memory mode: each row goes to a temporary file as
// soon as the next one starts, so the workbook never sits in memory; every cell is an inline
// string, never a formula. The package is zipped into a sibling temporary file, then renamed.

#include "output/Biff8Writer.h"
#include "output/ExportFile.h"
#include "output/SheetWriter.h"

#include <xlsxwriter.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

namespace gleaner {
namespace {

// Characters in UTF-8, as libxlsxwriter counts them against its string limit.
std::size_t Utf8Chars(std::string_view s) {
    std::size_t n = 0;
    for (char c : s)
        n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    return n;
}

bool NeedsOoxmlEscape(std::string_view utf8) {
    return utf8.find_first_of(std::string_view("_\0\xEF", 3)) != std::string_view::npos;
}

bool IsHex(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

class XlsxSheetWriter final : public SheetWriter {
public:
    ~XlsxSheetWriter() override {
        if (book_)
            lxw_workbook_free(book_);
    }

    bool Open(const std::string& file) {
        if (!file_.Create(file, error_))
            return false;
        // libxlsxwriter opens the file by name at the end; the name is ours until then.
        file_.CloseDescriptor();
        lxw_workbook_options options{};
        options.constant_memory = LXW_TRUE;
        options.tmpdir = std::getenv("TMPDIR");
        book_ = workbook_new_opt(file_.TempPath().c_str(), &options);
        sheet_ = book_ ? workbook_add_worksheet(book_, "Sheet1") : nullptr;
        if (!sheet_ || !sheet_->optimize_tmpfile) {
            error_ = CannotWriteFile(file, "无法创建临时文件"_t);
            return false;
        }
        return true;
    }

    bool AddRow(const std::vector<Text>& cells, int& cut) override {
        for (std::size_t c = 0; c < cells.size(); ++c) {
            if (cells[c].empty())
                continue;
            bool wasCut = false;
            std::string text = CellText(cells[c], wasCut);
            cut += wasCut;
            const lxw_error e = worksheet_write_string(sheet_, static_cast<lxw_row_t>(row_), static_cast<lxw_col_t>(c),
                                                       text.c_str(), nullptr);
            if (e != LXW_NO_ERROR) {
                error_ = "写入 .xlsx 单元格失败："_t + FromUtf8(lxw_strerror(e));
                return false;
            }
        }
        ++row_;
        return true;
    }

    bool Finish() override {
        // Rows before the last are in libxlsxwriter's temporary file by now; it does not check
        // its own writes, so a full disk is caught here instead of as a cut sheet.
        FILE* rows = sheet_->optimize_tmpfile;
        errno = 0;
        if (std::fflush(rows) != 0 || std::ferror(rows)) {
            error_ = CannotWriteFile(file_.Target(),
                                     "临时文件写入失败："_t + (errno ? FileErrorReason(errno) : "写入失败"_t));
            return false;
        }
        errno = 0;
        const lxw_error e = workbook_close(book_);
        book_ = nullptr;
        if (e != LXW_NO_ERROR) {
            const Text reason = errno != 0 ? FileErrorReason(errno) : FromUtf8(lxw_strerror(e));
            error_ = CannotWriteFile(file_.Target(), reason);
            return false;
        }
        return file_.Commit(error_);
    }

private:
    // The cell as libxlsxwriter takes it: cut to the cell limit in UTF-16 units, as .xls counts,
    // and escaped so that it reads back as it was.
    static std::string CellText(const Text& cell, bool& cut) {
        // A code-page text never has fewer bytes than UTF-16 units, so short ones need no count.
        if (cell.size() <= biff8::kMaxCellChars) {
            std::string text = ToUtf8(cell);
            if (!NeedsOoxmlEscape(text))
                return text;
            text = EscapeOoxmlText(text);
            if (Utf8Chars(text) <= biff8::kMaxCellChars)
                return text;
        }
        std::u16string wide = ToUtf16(cell);
        for (;;) {
            cut = biff8::CutToCellLimit(wide) || cut;
            std::string text = EscapeOoxmlText(ToUtf8(FromUtf16(wide)));
            const std::size_t chars = Utf8Chars(text);
            if (chars <= biff8::kMaxCellChars)
                return text;
            // Escapes made it longer than the limit: cut by what they added.
            std::size_t keep = wide.size() - std::min(wide.size(), chars - biff8::kMaxCellChars);
            if (keep > 0 && wide[keep - 1] >= 0xD800 && wide[keep - 1] <= 0xDBFF)
                --keep;
            wide.resize(keep);
            cut = true;
        }
    }

    ExportFile file_;
    lxw_workbook* book_ = nullptr;
    lxw_worksheet* sheet_ = nullptr;
    long row_ = 0;
};

} // namespace

std::string EscapeOoxmlText(std::string_view utf8) {
    if (!NeedsOoxmlEscape(utf8))
        return std::string(utf8);
    std::string out;
    out.reserve(utf8.size());
    std::size_t done = 0;
    for (std::size_t i = 0; i < utf8.size(); ++i) {
        const char c = utf8[i];
        const char* escape = nullptr;
        std::size_t length = 1;
        if (c == '_' && i + 6 < utf8.size() && utf8[i + 1] == 'x' && IsHex(utf8[i + 2]) && IsHex(utf8[i + 3]) &&
            IsHex(utf8[i + 4]) && IsHex(utf8[i + 5]) && utf8[i + 6] == '_') {
            escape = "_x005F_";
        } else if (c == '\0') {
            escape = "_x0000_";
        } else if (c == '\xEF' && i + 2 < utf8.size() && utf8[i + 1] == '\xBF' &&
                   (utf8[i + 2] == '\xBE' || utf8[i + 2] == '\xBF')) {
            escape = utf8[i + 2] == '\xBE' ? "_xFFFE_" : "_xFFFF_";
            length = 3;
        }
        if (!escape)
            continue;
        out.append(utf8.substr(done, i - done));
        out += escape;
        done = i + length;
        i += length - 1;
    }
    if (done == 0)
        return std::string(utf8);
    out.append(utf8.substr(done));
    return out;
}

std::unique_ptr<SheetWriter> OpenXlsxWriter(const std::string& file, Text& error) {
    auto writer = std::make_unique<XlsxSheetWriter>();
    if (!writer->Open(file)) {
        error = writer->Error();
        return nullptr;
    }
    return writer;
}

} // namespace gleaner
