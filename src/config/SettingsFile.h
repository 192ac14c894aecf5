#pragma once
// Settings files ("采集配置.txt", "发布配置.txt") in whatever encoding an editor saved them: read
// into the code page, written back in the encoding they came in.

#include "text/SettingsEncoding.h"

#include <cstddef>
#include <span>
#include <string>

namespace gleaner {

/// The largest settings file read; a longer one reads as missing (SettingsFileProblem says why).
constexpr std::size_t kLargestSettingsFile = 16u << 20;

/// The file as code-page text and the encoding it is saved in (see DecodeSettingsBytes for `keys`);
/// a missing, unreadable, oversized or not regular file gives empty code-page text.
SettingsText ReadSettingsFile(const std::string& path, std::span<const Text> keys = {});
/// Empty when the settings file at `path` can be read; else why not, naming the file by its file
/// name: "找不到采集配置.txt", "采集配置.txt不是普通文件", "采集配置.txt太大", "采集配置.txt无法读取：" + why.
Text SettingsFileProblem(const std::string& path);
/// Replaces the file atomically with the code-page `text` in `encoding`. False when it could not
/// be written.
bool WriteSettingsFile(const std::string& path, std::string_view text, SettingsEncoding encoding);

} // namespace gleaner
