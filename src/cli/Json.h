#pragma once
// Rows and matches as JSON: one array of strings per line, UTF-8.

#include "text/Text.h"

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace gleaner::cli {

/// Appends the JSON string literal of UTF-8 text: quotes, backslash and control characters escaped.
void AppendJsonString(std::string& out, std::string_view utf8);
/// A JSON string literal of UTF-8 text.
std::string JsonString(std::string_view utf8);

/// Appends the JSON array of code-page texts, converted to UTF-8 (losslessly), without a line end.
template <class Range> void AppendJsonArray(std::string& out, const Range& texts) {
    out += '[';
    bool first = true;
    for (const auto& text : texts) {
        if (!first)
            out += ',';
        first = false;
        if (std::string_view(text).empty())
            out += "\"\"";
        else
            AppendJsonString(out, ToUtf8(text));
    }
    out += ']';
}

template <class Range> std::string JsonArray(const Range& texts) {
    std::string out;
    AppendJsonArray(out, texts);
    return out;
}

/// JSON lines gathered and written to a stream in large pieces: thousands of rows cost a few writes.
class JsonLines {
public:
    explicit JsonLines(std::FILE* stream) : stream_(stream) {}
    ~JsonLines() { Flush(); }
    JsonLines(const JsonLines&) = delete;
    JsonLines& operator=(const JsonLines&) = delete;

    template <class Range> void Add(const Range& texts) {
        AppendJsonArray(buffer_, texts);
        buffer_ += '\n';
        if (buffer_.size() >= kChunk)
            Flush();
    }
    void Flush() {
        if (!buffer_.empty())
            std::fwrite(buffer_.data(), 1, buffer_.size(), stream_);
        buffer_.clear();
        std::fflush(stream_);
    }

private:
    static constexpr std::size_t kChunk = 256 * 1024;
    std::FILE* stream_;
    std::string buffer_;
};

} // namespace gleaner::cli
