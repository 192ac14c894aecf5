#pragma once
// HTML character references ("&amp;", "&#47;", "&#x2F;", "&nbsp;") in code-page text.

#include "text/Text.h"

#include <string_view>

namespace gleaner {

/// Replaces every character reference by its character (in the code page, which holds every
/// Unicode character), as an HTML parser reads text: named references of the HTML standard's
/// table, decimal and hexadecimal ones; a reference out of range or to nothing becomes U+FFFD; text
/// that is no reference stays as it is. nbspAsBlank turns U+00A0 into a plain blank.
Text DecodeCharacterReferences(std::string_view text, bool nbspAsBlank = false);

} // namespace gleaner
