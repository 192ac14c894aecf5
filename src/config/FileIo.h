#pragma once
// Whole-file reads and atomic whole-file writes. Paths are UTF-8 file system paths.

#include "text/Text.h"

#include <string>

namespace gleaner {

/// The whole file's bytes; false (and empty) when it is missing or unreadable.
bool ReadWholeFile(const std::string& path, Bytes& out);

/// Why ReadRegularFile gave nothing.
enum class FileProblem { None, Missing, NotRegular, TooLarge, Unreadable };
/// The bytes of a regular file of at most maxBytes, read in bounded memory. A FIFO, a device or a
/// folder is refused without waiting on it. `error` (when given) receives errno of an Unreadable.
FileProblem ReadRegularFile(const std::string& path, Bytes& out, std::size_t maxBytes, int* error = nullptr);
/// Why a file could not be read, in a few words of the code page, from an errno value.
Text FileReadErrorReason(int error);
/// The file as text: bytes up to the first zero byte; empty when missing or unreadable.
Text ReadTextFile(const std::string& path);
/// Replaces the file's whole content atomically (a sibling temporary file, then rename), so an
/// exit or crash mid-write never leaves a cut file. False when it could not be written, errno then
/// holding why.
bool WriteWholeFile(const std::string& path, std::string_view bytes);
/// WriteWholeFile for a file only its owner may read or write (mode 0600, whatever it had).
bool WritePrivateFile(const std::string& path, std::string_view bytes);
/// Why a file could not be written, in a few words of the code page, from an errno value.
Text FileErrorReason(int error);
/// Byte copy of one file onto another path, replacing it atomically. False when the source is
/// missing or the copy could not be written.
bool CopyWholeFile(const std::string& from, const std::string& to);
/// Removes from `folder` the temporary files that a write of this program left when its process
/// was killed mid-write (".<name>.tmp<pid>_<n>", made by WriteWholeFile), but only those whose
/// process is gone: a write still going, here or in another instance, keeps its file, and every
/// other file stays. Not recursive. Returns how many were removed.
int RemoveLeftTemporaryFiles(const std::string& folder);
/// Joins a folder and a relative name with "/".
std::string JoinPath(const std::string& folder, const std::string& name);

} // namespace gleaner
