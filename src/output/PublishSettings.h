#pragma once
// The publishing settings file "发布配置.txt" in the program folder: seven tagged lines, then the
// switches that came later (a file without them reads as before: each is off).

#include "text/Text.h"

#include <string>

namespace gleaner {

struct PublishSettings {
    Text backendAddress; // [后台网址编辑框]
    Text account;        // [后台账号编辑框]
    Text password;       // [后台密码编辑框]
    Text columnId;       // [栏目ID编辑框]
    Text tags;           // [内容标签编辑框]
    Text keywords;       // [内容关键字编辑框]
    Text publish;        // [是否发布]: "否", "是" or empty; the publisher does not read it
    Text onlyNew;        // [只发布新内容]: "1" skips articles published to the same back end and column before
    Text publishAfterRun; // [采集后发布]: "1" starts a publishing pass after every completed run
    Text remotePictures; // [下载远程图片]: "1" carries the body's remote pictures (DedeCMS fetches them itself)
    // Where the articles go, and WordPress's own values.
    Text target;         // [发布目标]: "DedeCMS" (also when empty or missing) or "WordPress"
    Text wpAddress;      // [WordPress网址]: the site's address
    Text wpUser;         // [WordPress用户]
    Text wpPassword;     // [应用密码]: an application password of that user
    Text category;       // [分类]: a category id or name; created when missing if the user may
    Text tagColumn;      // [标签列]: the column whose text holds comma-separated tags; 0 or empty: none
    Text postStatus;     // [文章状态]: "发布" (also when empty), "草稿" or "待审"
    Text titleColumn;    // [标题列]: default 1
    Text bodyColumn;     // [正文列]: default 2
    Text timeColumn;     // [时间列]: a column holding the post's date and time; 0 or empty: none
};

enum class PublishTargetKind { DedeCms, WordPress };
/// The target a [发布目标] names; anything but "WordPress" (any letter case) is DedeCMS.
PublishTargetKind TargetOf(const PublishSettings& settings);

/// The result list's columns an article is read from (0: none).
struct ArticleColumns {
    int title = 1;
    int body = 2;
    int time = 0;
    int tags = 0;
};
/// DedeCMS: title 1, body 2. WordPress: its four keys, an empty or unreadable one at its default.
ArticleColumns ArticleColumnsOf(const PublishSettings& settings);

/// Whether a switch's value is on ("1", blanks around it allowed).
bool SwitchOn(const Text& value);
/// The text a switch is saved as: "1" or "0".
inline Text SwitchText(bool on) { return on ? "1" : "0"; }

/// Checks of the window's "保存": an http(s) address with a host; returns the address without blanks
/// around it and without "/" at its end, or nothing when it is no such address.
bool NormaliseBackendAddress(const Text& typed, Text& address);
/// A column id is a positive whole number that fits 32 bits; returns it without blanks around it.
bool NormaliseColumnId(const Text& typed, Text& columnId);

/// programDir + "/发布配置.txt".
std::string PublishSettingsPath(const std::string& programDir);
/// Reads every value afresh; a missing file or key gives empty values (nothing is trimmed).
PublishSettings LoadPublishSettings(const std::string& programDir);
/// Writes the seven lines in their fixed order, then the three switches, then the target and
/// WordPress's keys (left out while the target is DedeCMS and those keys are all empty), joined by "\r\n", no trailing break, no byte-order mark, replacing the file
/// atomically. The file holds passwords: it is left readable and writable by its owner alone
/// (0600). False when it could not be written.
bool SavePublishSettings(const std::string& programDir, const PublishSettings& settings);

} // namespace gleaner
