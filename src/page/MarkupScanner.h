#pragma once
// MarkupScanner: cuts HTML into text runs, tags and comments the way an HTML tokenizer does
// (quoted attribute values, raw-text elements, a tag cut off by the end is dropped), without
// building a tree. Works on code-page bytes: none of the bytes it looks for ('<', '>', '/', '!',
// '-', '=', quotes, white space) occurs inside a two- or four-byte character.

#include <cstddef>
#include <string>
#include <string_view>

namespace gleaner {

struct MarkupToken {
    enum class Kind {
        Text,     // a run of text, or the content of a raw-text element (script, style, textarea...)
        StartTag, // name lower case; selfClosing when written "<br/>"
        EndTag,
        Comment, // also doctypes, "<?...>" and the like
    };
    Kind kind = Kind::Text;
    std::size_t begin = 0, end = 0; // bytes of the whole token in the source
    std::string name;
    bool selfClosing = false;
    bool rawText = false; // Text that is the content of a raw-text element
};

class MarkupScanner {
public:
    explicit MarkupScanner(std::string_view html) : html_(html) {}
    /// The next token; false at the end.
    bool Next(MarkupToken& token);

private:
    bool TagEnd(std::size_t from, std::size_t& end, bool& selfClosing) const;
    std::string_view html_;
    std::size_t pos_ = 0;
    std::string rawEnd_; // after the start tag of a raw-text element: its name
};

/// True for the elements that have no content and no end tag (br, img, hr...).
bool IsVoidElement(std::string_view name);

} // namespace gleaner
