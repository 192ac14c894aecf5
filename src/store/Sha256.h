#pragma once
// SHA-256 (FIPS 180-4): the stable fingerprint of rows and articles in the history store.

#include <array>
#include <cstdint>
#include <string_view>

namespace gleaner {

class Sha256 {
public:
    Sha256();
    void Update(std::string_view bytes);
    /// The digest; the object is spent afterwards.
    std::array<std::uint8_t, 32> Finish();

private:
    void Block(const std::uint8_t* block);

    std::array<std::uint32_t, 8> state_;
    std::array<std::uint8_t, 64> buffer_{};
    std::size_t buffered_ = 0;
    std::uint64_t length_ = 0; // bytes taken so far
};

} // namespace gleaner
