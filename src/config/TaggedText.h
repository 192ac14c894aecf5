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
/// The text with the value of "[key]" .. "[/key]" (the one TaggedField reads) replaced by value, every
/// other byte kept; a text without the key gets "[key]value[/key]" appended on a line of its own
/// (lineEnd before it, unless the text is empty or already ends in a line break).
Text WithTaggedField(std::string_view text, std::string_view key, std::string_view value, std::string_view lineEnd);
/// Reads the file afresh (whole, text up to the first zero character, in its encoding: see
/// ReadSettingsFile) and returns the field; a missing or unreadable file gives empty text. `path`
/// is a UTF-8 file system path.
Text ReadTaggedField(const std::string& path, std::string_view key);

/// Writes fields in order as "[k]v[/k]" joined by "\r\n", no trailing break, replacing the file
/// atomically in the encoding it is saved in now (a new file: the code page, no byte-order mark).
/// False when the file could not be written.
bool WriteTaggedText(const std::string& path, const std::vector<std::pair<Text, Text>>& fields);

} // namespace gleaner
