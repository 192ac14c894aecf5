#include "output/PublishSettings.h"

#include "config/FileIo.h"
#include "config/TaggedText.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace gleaner {
namespace {

struct Key {
    const char* utf8;
    Text PublishSettings::*field;
};

// The file's order of lines.
const Key kKeys[] = {
    {"后台网址编辑框", &PublishSettings::backendAddress}, {"后台账号编辑框", &PublishSettings::account},
    {"后台密码编辑框", &PublishSettings::password},       {"栏目ID编辑框", &PublishSettings::columnId},
    {"内容标签编辑框", &PublishSettings::tags},           {"内容关键字编辑框", &PublishSettings::keywords},
    {"是否发布", &PublishSettings::publish},
    {"只发布新内容", &PublishSettings::onlyNew},         {"采集后发布", &PublishSettings::publishAfterRun},
    {"下载远程图片", &PublishSettings::remotePictures},
    {"发布目标", &PublishSettings::target},
    {"WordPress网址", &PublishSettings::wpAddress},      {"WordPress用户", &PublishSettings::wpUser},
    {"应用密码", &PublishSettings::wpPassword},          {"分类", &PublishSettings::category},
    {"标签列", &PublishSettings::tagColumn},             {"文章状态", &PublishSettings::postStatus},
    {"标题列", &PublishSettings::titleColumn},           {"正文列", &PublishSettings::bodyColumn},
    {"时间列", &PublishSettings::timeColumn},
};

// Where [发布目标] stands in kKeys; it and the keys after it came with WordPress.
constexpr std::size_t kFirstTargetKey = 10;

// A column number as typed: blanks around it allowed; anything else gives the default.
int ColumnOf(const Text& typed, int fallback) {
    const Text t = Trim(typed);
    if (t.empty() || t.size() > 4)
        return fallback;
    int value = 0;
    for (char c : t) {
        if (c < '0' || c > '9')
            return fallback;
        value = value * 10 + (c - '0');
    }
    return value;
}

} // namespace

bool SwitchOn(const Text& value) { return Trim(value) == "1"; }

PublishTargetKind TargetOf(const PublishSettings& settings) {
    return ToLowerAscii(Trim(settings.target)) == "wordpress" ? PublishTargetKind::WordPress
                                                              : PublishTargetKind::DedeCms;
}

ArticleColumns ArticleColumnsOf(const PublishSettings& settings) {
    ArticleColumns columns;
    if (TargetOf(settings) != PublishTargetKind::WordPress)
        return columns;
    columns.title = ColumnOf(settings.titleColumn, 1);
    columns.body = ColumnOf(settings.bodyColumn, 2);
    columns.time = ColumnOf(settings.timeColumn, 0);
    columns.tags = ColumnOf(settings.tagColumn, 0);
    return columns;
}

bool NormaliseBackendAddress(const Text& typed, Text& address) {
    Text a = Trim(typed);
    while (!a.empty() && a.back() == '/')
        a.pop_back();
    const Text lower = ToLowerAscii(a);
    std::size_t hostAt = 0;
    if (lower.rfind("http://", 0) == 0)
        hostAt = 7;
    else if (lower.rfind("https://", 0) == 0)
        hostAt = 8;
    else
        return false;
    // A host must follow, and an address holds no blanks or control characters.
    if (hostAt >= a.size() || a[hostAt] == '/' || a[hostAt] == '?' || a[hostAt] == '#')
        return false;
    for (unsigned char c : a)
        if (c <= 0x20 || c == 0x7f)
            return false;
    address = a;
    return true;
}

bool NormaliseColumnId(const Text& typed, Text& columnId) {
    const Text id = Trim(typed);
    if (id.empty() || id.size() > 10)
        return false;
    long long value = 0;
    for (char c : id) {
        if (c < '0' || c > '9')
            return false;
        value = value * 10 + (c - '0');
    }
    if (value < 1 || value > 2147483647)
        return false;
    columnId = id;
    return true;
}

std::string PublishSettingsPath(const std::string& programDir) { return JoinPath(programDir, "发布配置.txt"); }

PublishSettings LoadPublishSettings(const std::string& programDir) {
    const std::string path = PublishSettingsPath(programDir);
    PublishSettings s;
    // Each value is read from the file afresh, so an edit saved meanwhile is seen.
    for (const Key& key : kKeys)
        s.*key.field = ReadTaggedField(path, FromUtf8(key.utf8));
    return s;
}

bool SavePublishSettings(const std::string& programDir, const PublishSettings& settings) {
    // A file that never spoke of WordPress stays as it was: the target and its keys are written
    // once the target is WordPress or one of them holds something.
    bool wordPress = TargetOf(settings) == PublishTargetKind::WordPress;
    for (std::size_t i = kFirstTargetKey; i < std::size(kKeys); ++i)
        wordPress = wordPress || (i > kFirstTargetKey && !(settings.*kKeys[i].field).empty());
    std::vector<std::pair<Text, Text>> fields;
    for (std::size_t i = 0; i < (wordPress ? std::size(kKeys) : kFirstTargetKey); ++i)
        fields.emplace_back(FromUtf8(kKeys[i].utf8), settings.*kKeys[i].field);
    // The replacement keeps the mode of the file it replaces, so the file is made private first:
    // its passwords are never readable by others, not even for a moment.
    const std::string path = PublishSettingsPath(programDir);
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    if (fd >= 0) {
        ::fchmod(fd, 0600);
        ::close(fd);
    } else if (::chmod(path.c_str(), 0600) != 0 && errno != ENOENT) {
        return false;
    }
    return WriteTaggedText(path, fields);
}

} // namespace gleaner
