#pragma once
// The tagged text convention of every settings file: "[key]" value "[/key]". TextBetween and
// TextToInt, which it is built on, are text rules (text/Text.h).

#include "text/Text.h"

#include <string>
#include <utility>
#include <vector>

namespace gleaner {

/// The value of "[key]" .. "[/key]" in a text.
Text TaggedField(std::string_view text, std::string_view key);
/// Reads the file afresh (whole, text up to the first zero character, in its encoding: see
/// ReadSettingsFile) and returns the field; a missing or unreadable file gives empty text. `path`
/// is a UTF-8 file system path.
Text ReadTaggedField(const std::string& path, std::string_view key);

/// Writes fields in order as "[k]v[/k]" joined by "\r\n", no trailing break, replacing the file
/// atomically in the encoding it is saved in now (a new file: the code page, no byte-order mark).
/// False when the file could not be written.
bool WriteTaggedText(const std::string& path, const std::vector<std::pair<Text, Text>>& fields);

} // namespace gleaner
