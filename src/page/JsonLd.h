#pragma once
// JsonLd: the page's own description of itself in <script type="application/ld+json"> blocks, read
// leniently (a broken block is skipped, nesting is bounded) into a small tree.

#include "page/ParsedPage.h"

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace gleaner {

struct JsonValue {
    enum class Kind { Null, Text, Number, Truth, Array, Object } kind = Kind::Null;
    std::string text; ///< a string's UTF-8 value, or a number's or truth value's source
    std::vector<JsonValue> items;
    std::vector<std::pair<std::string, JsonValue>> members;

    const JsonValue* Member(std::string_view key) const;
};

/// Parses UTF-8 JSON; false (value unspecified) when it is no JSON text.
bool ParseJson(std::string_view json, JsonValue& value);

/// Every JSON-LD block of the page that parses, in document order.
std::vector<JsonValue> ReadJsonLd(const ParsedPage& page);

/// The first text found under key in the blocks, searching objects depth first (arrays and
/// "@graph" included). A value that is an object gives its "name" (an author, a publisher); an
/// array its first such text. Empty when none.
std::string JsonLdText(const std::vector<JsonValue>& blocks, std::string_view key);

} // namespace gleaner
