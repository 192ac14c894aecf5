#pragma once
// One UTF-8 sequence read the way the WHATWG decoder reads it, for the loops that judge or convert
// UTF-8 byte by byte.

#include <cstddef>

namespace gleaner {

struct Utf8Step {
    std::size_t next; // where the next sequence starts: past the bytes taken (a byte that broke the
                      // sequence off is not taken)
    char32_t cp;      // the character, when whole
    bool whole;
};

/// The sequence starting at in[i], a byte of 0x80 or more.
inline Utf8Step ReadUtf8Sequence(const unsigned char* in, std::size_t size, std::size_t i) {
    const unsigned b = in[i];
    int need = 0;
    unsigned lower = 0x80, upper = 0xBF;
    char32_t cp = 0;
    if (b >= 0xC2 && b <= 0xDF) {
        need = 1;
        cp = b & 0x1F;
    } else if (b >= 0xE0 && b <= 0xEF) {
        need = 2;
        cp = b & 0x0F;
        lower = b == 0xE0 ? 0xA0 : 0x80;
        upper = b == 0xED ? 0x9F : 0xBF;
    } else if (b >= 0xF0 && b <= 0xF4) {
        need = 3;
        cp = b & 0x07;
        lower = b == 0xF0 ? 0x90 : 0x80;
        upper = b == 0xF4 ? 0x8F : 0xBF;
    }
    std::size_t j = i + 1;
    bool whole = need > 0;
    for (int k = 0; k < need; ++k, ++j) {
        if (j >= size || in[j] < lower || in[j] > upper) {
            whole = false;
            break;
        }
        cp = (cp << 6) | (in[j] & 0x3F);
        lower = 0x80;
        upper = 0xBF;
    }
    return {j, cp, whole};
}

} // namespace gleaner
