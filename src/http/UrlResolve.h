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
/// pageCharset, when given, is the charset the page was sent in: a browser encodes the query of
/// a link in it ("?kw=中文" on a GBK page goes out as %D6%D0%CE%C4); empty means UTF-8, as do
/// the UTF-16 charsets and a charset the query cannot be converted to.
std::string ResolveAddress(std::string_view base, const Text& captured, std::string_view pageCharset = {});

/// The address relative references of a page resolve against: its <base href> (itself resolved
/// against pageUrl) when the page has a usable one, else pageUrl.
std::string DocumentBase(std::string_view pageUrl, const Text& pageText);

} // namespace gleaner
