#pragma once
// One writer per export format. The export reads the list and hands each writer the header row and
// then the list rows; the writer turns them into its format and puts the file in place at Finish.

#include "text/Text.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace gleaner {

class SheetWriter {
public:
    virtual ~SheetWriter() = default;
    /// Adds the next row (the first one is the header). `cut` grows by the cells cut to the
    /// format's cell limit. False when the row could not be written; Error() says why.
    virtual bool AddRow(const std::vector<Text>& cells, int& cut) = 0;
    /// Completes the file and replaces the target with it. False with Error() when that failed;
    /// the target is then left as it was.
    virtual bool Finish() = 0;
    const Text& Error() const { return error_; }

protected:
    Text error_;
};

/// Excel 97-2003 (BIFF8): built in memory, written at Finish. `sheet` must be a valid sheet name.
std::unique_ptr<SheetWriter> OpenXlsWriter(const std::string& file, std::u16string_view sheet, int columnCount);
/// What an export will hand a writer, header included: for a format that chooses its form first.
struct SheetExtent {
    std::uint64_t rows = 0;
    std::uint64_t cells = 0;     // those not empty
    std::uint64_t textBytes = 0; // of those cells, in the code page
};
/// Office Open XML, sheet "Sheet1", every cell an inline string, streamed: memory stays small
/// whatever the rows. Null with the reason in `error` when the file cannot be created.
std::unique_ptr<SheetWriter> OpenXlsxWriter(const std::string& file, const SheetExtent& extent, Text& error);
/// CSV: UTF-8 with a byte-order mark, RFC 4180 quoting, CRLF line ends, texts whole.
std::unique_ptr<SheetWriter> OpenCsvWriter(const std::string& file, Text& error);

/// Texts that would escape the OOXML string rules keep their meaning: a literal "_xHHHH_" gets its
/// underscore written as "_x005F_", and U+FFFE / U+FFFF (not allowed in XML) are written escaped.
/// The writer escapes the control characters itself, after this.
std::string EscapeOoxmlText(std::string_view utf8);

} // namespace gleaner
