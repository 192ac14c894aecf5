// Reading and writing settings files through their encoding.

#include "config/SettingsFile.h"

#include "config/FileIo.h"

namespace gleaner {

SettingsText ReadSettingsFile(const std::string& path, std::span<const Text> keys) {
    Bytes bytes;
    if (!ReadWholeFile(path, bytes))
        return {};
    return DecodeSettingsBytes(bytes, keys);
}

bool WriteSettingsFile(const std::string& path, std::string_view text, SettingsEncoding encoding) {
    return WriteWholeFile(path, EncodeSettingsText(text, encoding));
}

} // namespace gleaner
