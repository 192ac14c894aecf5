// Reading and writing settings files through their encoding.

#include "config/SettingsFile.h"

#include "config/FileIo.h"

namespace gleaner {

SettingsText ReadSettingsFile(const std::string& path, std::span<const Text> keys) {
    Bytes bytes;
    if (ReadRegularFile(path, bytes, kLargestSettingsFile) != FileProblem::None)
        return {};
    return DecodeSettingsBytes(bytes, keys);
}

Text SettingsFileProblem(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    const Text name = FromUtf8(slash == std::string::npos ? path : path.substr(slash + 1));
    Bytes bytes;
    int error = 0;
    switch (ReadRegularFile(path, bytes, kLargestSettingsFile, &error)) {
    case FileProblem::None:
        return {};
    case FileProblem::Missing:
        return "找不到"_t + name;
    case FileProblem::NotRegular:
        return name + "不是普通文件"_t;
    case FileProblem::TooLarge:
        return name + "太大"_t;
    case FileProblem::Unreadable:
        break;
    }
    return name + "无法读取："_t + FileReadErrorReason(error);
}

bool WriteSettingsFile(const std::string& path, std::string_view text, SettingsEncoding encoding) {
    return WriteWholeFile(path, EncodeSettingsText(text, encoding));
}

} // namespace gleaner
