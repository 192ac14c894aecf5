#pragma once
// What both readers of gumbo's trees share (the body cleaning and the parsed page): a heap that
// frees a whole tree at once, and which elements count towards the nesting that is capped before
// parsing. Internal to src/page.

#include "page/MarkupScanner.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <new>
#include <string_view>

namespace gleaner::detail {

// Every block gumbo asks for is linked in a list, so the whole tree goes at once (gumbo_destroy_output
// recurses once a level).
class TrackedHeap {
public:
    TrackedHeap() = default;
    TrackedHeap(const TrackedHeap&) = delete;
    TrackedHeap& operator=(const TrackedHeap&) = delete;
    ~TrackedHeap() {
        while (head_.next != &head_) {
            Block* b = head_.next;
            head_.next = b->next;
            std::free(b);
        }
    }
    static void* Allocate(void* self, std::size_t size) {
        auto* heap = static_cast<TrackedHeap*>(self);
        // Most of gumbo's blocks are small (nodes, names, short vectors): they are cut from larger
        // pieces, marked by an empty header, and stay until the parse is over. Large ones (growing
        // buffers) come and go through malloc.
        if (size > kSmallBytes)
            return heap->Track(size);
        const std::size_t need = sizeof(Block) + ((size + sizeof(Block) - 1) / sizeof(Block)) * sizeof(Block);
        if (heap->left_ < need) {
            heap->next_ = static_cast<char*>(heap->Track(kPieceBytes));
            heap->left_ = kPieceBytes;
        }
        auto* b = new (heap->next_) Block{nullptr, nullptr};
        heap->next_ += need;
        heap->left_ -= need;
        return b + 1;
    }
    static void Free(void*, void* p) {
        if (!p)
            return;
        Block* b = static_cast<Block*>(p) - 1;
        if (!b->prev)
            return; // cut from a piece
        b->prev->next = b->next;
        b->next->prev = b->prev;
        std::free(b);
    }

private:
    static constexpr std::size_t kSmallBytes = 256;
    static constexpr std::size_t kPieceBytes = 64 * 1024;

    struct alignas(16) Block {
        Block* prev;
        Block* next;
    };

    void* Track(std::size_t size) {
        auto* b = static_cast<Block*>(std::malloc(sizeof(Block) + size));
        if (!b)
            std::abort(); // gumbo does not check: fail here rather than write through a null pointer
        b->prev = &head_;
        b->next = head_.next;
        head_.next->prev = b;
        head_.next = b;
        return b + 1;
    }

    Block head_{&head_, &head_};
    char* next_ = nullptr;
    std::size_t left_ = 0;
};

// Elements that close an open one of their kind (or are closed by a parent's end) rather than
// nest: they do not count towards the depth.
inline bool NestsFreely(std::string_view name) {
    static constexpr std::array<std::string_view, 22> kNames = {
        "p",     "li",       "dt",      "dd", "option", "optgroup", "tr",  "td",   "th",   "thead", "tbody",
        "tfoot", "colgroup", "caption", "rb", "rt",     "rp",       "rtc", "html", "head", "body",  "a"};
    return IsVoidElement(name) || std::find(kNames.begin(), kNames.end(), name) != kNames.end();
}


// gumbo reads text one character at a time, which makes pages of mostly Chinese prose slow. The
// tree depends only on whether a run of text holds anything but white space, so each such run can go
// in as three private-use characters that number it, put back when the tree is read.
constexpr unsigned char kPlaceholderLead = 0xEE; // UTF-8 lead byte of U+E000..U+EFFF
constexpr std::size_t kPlaceholderBytes = 9;     // three characters of 12 bits each

inline void AppendPlaceholder(std::uint64_t index, std::string& out) {
    for (int shift = 24; shift >= 0; shift -= 12) {
        const auto x = static_cast<unsigned>((index >> shift) & 0xFFF);
        out.push_back(static_cast<char>(kPlaceholderLead));
        out.push_back(static_cast<char>(0x80 | (x >> 6)));
        out.push_back(static_cast<char>(0x80 | (x & 0x3F)));
    }
}

// The run a placeholder at text[i] stands for, or npos when there is none.
inline std::uint64_t PlaceholderAt(std::string_view text, std::size_t i) {
    if (i + kPlaceholderBytes > text.size())
        return std::string_view::npos;
    std::uint64_t index = 0;
    for (std::size_t k = i; k < i + kPlaceholderBytes; k += 3) {
        if (static_cast<unsigned char>(text[k]) != kPlaceholderLead)
            return std::string_view::npos;
        index = (index << 12) | ((static_cast<unsigned>(text[k + 1]) & 0x3F) << 6) |
                (static_cast<unsigned>(text[k + 2]) & 0x3F);
    }
    return index;
}

} // namespace gleaner::detail
