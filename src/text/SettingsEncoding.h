#pragma once
// The encodings a settings file may be saved in by an editor, and their conversion to and from the
// program's code page. A file without a byte-order mark is the code page unless it is plainly UTF-8.

#include "text/Text.h"

#include <span>
#include <string_view>

namespace gleaner {

enum class SettingsEncoding { Codepage, Utf8, Utf8Bom, Utf16Le, Utf16Be };

struct SettingsText {
    Text text; // code-page text, up to the first zero character
    SettingsEncoding encoding = SettingsEncoding::Codepage;
};

/// A byte-order mark names UTF-8 or UTF-16 (LE/BE). Without one, the bytes are UTF-8 when they are
/// valid UTF-8 and hold one of `keys` (code-page names) as "[key]" in its UTF-8 spelling but not in
/// its code-page one; with no keys given, any "[name]" with a non-ASCII name closed later by
/// "[/name]" counts. Anything else is the code page, as before.
SettingsText DecodeSettingsBytes(std::string_view bytes, std::span<const Text> keys = {});
/// The code-page text in `encoding`, with the byte-order mark that encoding has.
Bytes EncodeSettingsText(std::string_view text, SettingsEncoding encoding);
/// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF, nothing cut.
bool IsValidUtf8(std::string_view bytes);

} // namespace gleaner
