#pragma once
// Settings files ("采集配置.txt", "发布配置.txt") in whatever encoding an editor saved them: read
// into the code page, written back in the encoding they came in.

#include "text/SettingsEncoding.h"

#include <span>
#include <string>

namespace gleaner {

/// The file as code-page text and the encoding it is saved in (see DecodeSettingsBytes for `keys`);
/// a missing or unreadable file gives empty code-page text.
SettingsText ReadSettingsFile(const std::string& path, std::span<const Text> keys = {});
/// Replaces the file atomically with the code-page `text` in `encoding`. False when it could not
/// be written.
bool WriteSettingsFile(const std::string& path, std::string_view text, SettingsEncoding encoding);

} // namespace gleaner
