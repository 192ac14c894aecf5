#pragma once
// Addresses as a browser reads them, by the WHATWG URL rules (libcurl's URL parser underneath).

#include "text/Text.h"

#include <string>
#include <string_view>

namespace gleaner {

/// Resolves an address captured from a page (character references already decoded, code-page
/// text) against the address of that page (ASCII). Surrounding blanks are trimmed; characters an
/// address cannot hold are percent-encoded as UTF-8, as a browser does. The result is an absolute
/// http(s) address; empty when there is nothing to fetch: an empty capture, a non-http(s) scheme
/// (javascript:, mailto:, file:), or something that is no address at all.
std::string ResolveAddress(std::string_view base, const Text& captured);

/// The address relative references of a page resolve against: its <base href> (itself resolved
/// against pageUrl) when the page has a usable one, else pageUrl.
std::string DocumentBase(std::string_view pageUrl, const Text& pageText);

} // namespace gleaner
