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
    Text remotePictures; // [下载远程图片]: "1" asks the back end to fetch the body's remote pictures
};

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
/// Writes the seven lines in their fixed order, then the three switches, joined by "\r\n", no
/// trailing break, no byte-order mark, replacing the file atomically. False when it could not be
/// written.
bool SavePublishSettings(const std::string& programDir, const PublishSettings& settings);

} // namespace gleaner
