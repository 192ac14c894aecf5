// Little-endian integers appended to, or patched into, a byte string: the binary formats we write all use them.

#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace gleaner {

inline void PutU8(std::string& out, unsigned v) { out.push_back(static_cast<char>(v & 0xFF)); }

inline void PutU16(std::string& out, unsigned v) {
    PutU8(out, v);
    PutU8(out, v >> 8);
}

inline void PutU32(std::string& out, std::uint32_t v) {
    PutU16(out, v & 0xFFFF);
    PutU16(out, v >> 16);
}

inline void PutU64(std::string& out, std::uint64_t v) {
    PutU32(out, static_cast<std::uint32_t>(v & 0xFFFFFFFF));
    PutU32(out, static_cast<std::uint32_t>(v >> 32));
}

inline void PatchU16(std::string& out, std::size_t pos, unsigned v) {
    out[pos] = static_cast<char>(v & 0xFF);
    out[pos + 1] = static_cast<char>((v >> 8) & 0xFF);
}

inline void PatchU32(std::string& out, std::size_t pos, std::uint32_t v) {
    PatchU16(out, pos, v & 0xFFFF);
    PatchU16(out, pos + 2, v >> 16);
}

} // namespace gleaner
