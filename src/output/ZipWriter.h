#pragma once
// A zip archive written front to back through a sink: whole entries, and one streamed entry at a
// time whose CRC and sizes follow its data (a data descriptor), compressed on several threads.
// Zip64 records are written where sizes or offsets need them.

#include "output/ParallelDeflate.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace gleaner {

class ZipWriter {
public:
    /// Receives the archive's bytes in order; false fails the archive.
    using Sink = std::function<bool(std::string_view)>;
    explicit ZipWriter(Sink sink);
    ~ZipWriter();

    /// An entry of known content, deflated here. Names are ASCII.
    bool AddEntry(const std::string& name, std::string_view content);
    /// Starts a streamed entry. large: it may pass 4 GiB, so its sizes are written in zip64 form;
    /// without it, an entry that passes 4 GiB fails at EndStream.
    bool BeginStream(const std::string& name, bool large, int level);
    bool WriteStream(std::string_view bytes);
    bool EndStream();
    /// Writes the central directory. False when anything failed.
    bool Finish();
    /// Set when a streamed entry passed 4 GiB without `large`.
    bool TooLarge() const { return tooLarge_; }

private:
    struct Entry {
        std::string name;
        std::uint16_t flags = 0;
        std::uint32_t crc = 0;
        std::uint64_t compressed = 0;
        std::uint64_t size = 0;
        std::uint64_t offset = 0;
        bool zip64 = false;
    };
    bool Fail();
    bool Put(std::string_view bytes);
    void PutEntryFields(std::string& out, const Entry& entry) const;
    std::string LocalHeader(const Entry& entry) const;

    const Sink sink_;
    std::uint64_t written_ = 0;
    bool failed_ = false;
    bool tooLarge_ = false;
    std::uint16_t dosTime_ = 0;
    std::uint16_t dosDate_ = 0;
    std::vector<Entry> entries_;
    std::unique_ptr<ParallelDeflate> stream_;
};

} // namespace gleaner
