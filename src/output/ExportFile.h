#pragma once
// The file an export writes: a sibling temporary file that replaces the target only once it is
// complete and on the disk, so a failed or interrupted export leaves an existing file as it was.

#include "config/FileIo.h"
#include "text/Text.h"

#include <string>
#include <string_view>

namespace gleaner {

/// "无法写入文件 " + path + "：" + reason.
Text CannotWriteFile(const std::string& path, const Text& reason);

class ExportFile {
public:
    ExportFile() = default;
    /// Removes the temporary file unless it was committed.
    ~ExportFile();
    ExportFile(const ExportFile&) = delete;
    ExportFile& operator=(const ExportFile&) = delete;

    /// Creates the temporary file beside `target` (a UTF-8 path). False with the reason in `error`
    /// when the target has no file name, is a folder, or its folder is missing or not writable.
    bool Create(const std::string& target, Text& error);
    const std::string& Target() const { return target_; }
    const std::string& TempPath() const { return temp_; }
    /// Closes the descriptor, for a writer that opens the temporary file by its path.
    void CloseDescriptor();
    /// Appends bytes through the descriptor; false with the reason in `error`.
    bool Write(std::string_view bytes, Text& error);
    /// Puts the temporary file's content on the disk and renames it over the target.
    bool Commit(Text& error);
    /// Removes the temporary file now.
    void Discard();

private:
    std::string target_;
    std::string temp_;
    int fd_ = -1;
    bool committed_ = false;
};

} // namespace gleaner
