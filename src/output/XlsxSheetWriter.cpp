// The .xlsx writer: a zip of the few SpreadsheetML parts a workbook needs, the sheet streamed row by
// row as inline strings (never formulas) and compressed on several threads while the rows come, so
// the workbook never sits in memory. It goes to a sibling temporary file, then is renamed.

#include "output/Biff8Writer.h"
#include "output/ExportFile.h"
#include "output/SheetWriter.h"
#include "output/ZipWriter.h"

#include <zlib.h>

namespace gleaner {
namespace {

constexpr std::size_t kFlushBytes = 1 << 20;
// zlib's fastest level: the sheet of 200,000 rows of Chinese text is a third of a gigabyte of XML,
// and the default level takes three times as long for a file a twentieth smaller.
constexpr int kSheetLevel = 1;

const char kContentTypes[] =
    R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)" "\n"
    R"(<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">)"
    R"(<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>)"
    R"(<Default Extension="xml" ContentType="application/xml"/>)"
    R"(<Override PartName="/xl/workbook.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml"/>)"
    R"(<Override PartName="/xl/worksheets/sheet1.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml"/>)"
    R"(<Override PartName="/xl/styles.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.styles+xml"/>)"
    R"(</Types>)";

const char kRootRelationships[] =
    R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)" "\n"
    R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
    R"(<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="xl/workbook.xml"/>)"
    R"(</Relationships>)";

const char kWorkbook[] =
    R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)" "\n"
    R"(<workbook xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships">)"
    R"(<bookViews><workbookView/></bookViews><sheets><sheet name="Sheet1" sheetId="1" r:id="rId1"/></sheets></workbook>)";

const char kWorkbookRelationships[] =
    R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)" "\n"
    R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
    R"(<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet" Target="worksheets/sheet1.xml"/>)"
    R"(<Relationship Id="rId2" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles" Target="styles.xml"/>)"
    R"(</Relationships>)";

const char kStyles[] =
    R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)" "\n"
    R"(<styleSheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main">)"
    R"(<fonts count="1"><font><sz val="11"/><name val="Calibri"/><family val="2"/></font></fonts>)"
    R"(<fills count="2"><fill><patternFill patternType="none"/></fill><fill><patternFill patternType="gray125"/></fill></fills>)"
    R"(<borders count="1"><border><left/><right/><top/><bottom/><diagonal/></border></borders>)"
    R"(<cellStyleXfs count="1"><xf numFmtId="0" fontId="0" fillId="0" borderId="0"/></cellStyleXfs>)"
    R"(<cellXfs count="1"><xf numFmtId="0" fontId="0" fillId="0" borderId="0" xfId="0"/></cellXfs>)"
    R"(<cellStyles count="1"><cellStyle name="Normal" xfId="0" builtinId="0"/></cellStyles>)"
    R"(</styleSheet>)";

const char kSheetStart[] =
    R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)" "\n"
    R"(<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships">)"
    R"(<sheetData>)";
const char kSheetEnd[] = "</sheetData></worksheet>";

// Characters in UTF-8, as Excel's cell limit counts the stored text.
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

// XML cannot hold most control characters, and it reads a CR as a line end: those are written as
// the format's _xHHHH_ escapes; the markup characters as entities.
void AppendXmlText(std::string& out, std::string_view text) {
    std::size_t done = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c > '>' || (c >= ' ' && c != '&' && c != '<' && c != '>') || c == '\t' || c == '\n')
            continue;
        out.append(text.substr(done, i - done));
        done = i + 1;
        if (c == '&') {
            out += "&amp;";
        } else if (c == '<') {
            out += "&lt;";
        } else if (c == '>') {
            out += "&gt;";
        } else {
            static const char hex[] = "0123456789ABCDEF";
            out += "_x00";
            out.push_back(hex[c >> 4]);
            out.push_back(hex[c & 15]);
            out.push_back('_');
        }
    }
    out.append(text.substr(done));
}

bool IsXmlSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

void AppendColumnName(std::string& out, std::size_t column) {
    char letters[4];
    int n = 0;
    for (std::size_t c = column + 1; c > 0; c = (c - 1) / 26)
        letters[n++] = static_cast<char>('A' + (c - 1) % 26);
    while (n > 0)
        out.push_back(letters[--n]);
}

class XlsxSheetWriter final : public SheetWriter {
public:
    bool Open(const std::string& file, const SheetExtent& extent) {
        if (!file_.Create(file, error_))
            return false;
        zip_ = std::make_unique<ZipWriter>([this](std::string_view bytes) { return file_.Write(bytes, error_); });
        // Text grows at most sevenfold as XML (a control byte becomes "_x0001_"), and every cell and
        // row adds its markup; a sheet that could pass 4 GiB is written with zip64 sizes.
        const std::uint64_t most = 7 * extent.textBytes + 100 * extent.cells + 40 * extent.rows + 4096;
        const bool large = most >= 0xF0000000;
        return zip_->AddEntry("[Content_Types].xml", kContentTypes) && zip_->AddEntry("_rels/.rels", kRootRelationships) &&
               zip_->AddEntry("xl/workbook.xml", kWorkbook) &&
               zip_->AddEntry("xl/_rels/workbook.xml.rels", kWorkbookRelationships) &&
               zip_->AddEntry("xl/styles.xml", kStyles) &&
               zip_->BeginStream("xl/worksheets/sheet1.xml", large, kSheetLevel) && zip_->WriteStream(kSheetStart);
    }

    bool AddRow(const std::vector<Text>& cells, int& cut) override {
        ++row_;
        const std::string rowNumber = std::to_string(row_);
        bool started = false;
        for (std::size_t c = 0; c < cells.size(); ++c) {
            if (cells[c].empty())
                continue;
            if (!started) {
                xml_ += "<row r=\"";
                xml_ += rowNumber;
                xml_ += "\">";
                started = true;
            }
            bool wasCut = false;
            const std::string text = CellText(cells[c], wasCut);
            cut += wasCut;
            xml_ += "<c r=\"";
            AppendColumnName(xml_, c);
            xml_ += rowNumber;
            xml_ += !text.empty() && (IsXmlSpace(text.front()) || IsXmlSpace(text.back())) ? R"(" t="inlineStr"><is><t xml:space="preserve">)"
                                                                       : R"(" t="inlineStr"><is><t>)";
            AppendXmlText(xml_, text);
            xml_ += "</t></is></c>";
        }
        if (started)
            xml_ += "</row>";
        return xml_.size() < kFlushBytes || FlushXml();
    }

    bool Finish() override {
        xml_ += kSheetEnd;
        if (!FlushXml() || !zip_->EndStream() || !zip_->Finish()) {
            if (zip_->TooLarge())
                error_ = CannotWriteFile(file_.Target(), FileErrorReason(EFBIG));
            else if (error_.empty())
                error_ = CannotWriteFile(file_.Target(), "压缩失败"_t);
            return false;
        }
        return file_.Commit(error_);
    }

private:
    bool FlushXml() {
        const bool ok = zip_->WriteStream(xml_);
        xml_.clear();
        if (!ok && error_.empty())
            error_ = CannotWriteFile(file_.Target(), "压缩失败"_t);
        return ok;
    }

    // The cell's text: cut to the cell limit in UTF-16 units, as .xls counts, and escaped so that
    // it reads back as it was.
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
    std::unique_ptr<ZipWriter> zip_;
    std::string xml_;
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

std::unique_ptr<SheetWriter> OpenXlsxWriter(const std::string& file, const SheetExtent& extent, Text& error) {
    auto writer = std::make_unique<XlsxSheetWriter>();
    if (!writer->Open(file, extent)) {
        error = writer->Error();
        return nullptr;
    }
    return writer;
}

} // namespace gleaner
