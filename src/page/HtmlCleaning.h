#pragma once
// Cleaning of captured markup: plain text out of a title or short field, and an article body made
// safe to publish on another site.

#include "text/Text.h"

#include <functional>
#include <string>
#include <string_view>

namespace gleaner {

/// Makes an address captured from a page absolute against that page's address; empty when it
/// cannot (ResolveAddress has this shape).
using AddressResolver = std::function<std::string(std::string_view base, const Text& captured)>;

/// Plain text of a piece of markup: every tag and comment removed, script and style elements with
/// their content; <br> and the start and end of block elements (p, div, li, tr, h1...) become line
/// breaks ("\r\n"), cells of a table row a blank; white space of the source is read as one blank,
/// each line trimmed, empty lines dropped. Character references are left as they are.
Text StripTags(std::string_view html);

/// An article body (code-page HTML, possibly broken) parsed like a browser and written back as
/// HTML without script, style, iframe, object, embed, form, applet, frame(set), base, link and meta
/// elements (with their content) and comments; without on... attributes and attributes holding a
/// javascript: or vbscript: address. Link, picture and media addresses are made absolute against
/// pageUrl with resolve (an address it cannot resolve stays as written; no resolve: none is
/// changed). With unwrapLinks every <a> is replaced by its content. Nesting deeper than
/// kMaxBodyDepth levels is flattened: the text stays, the deeper tags go.
Text CleanBodyHtml(std::string_view html, std::string_view pageUrl, const AddressResolver& resolve, bool unwrapLinks);

constexpr int kMaxBodyDepth = 512;

} // namespace gleaner
