/*
 * Writes a zip archive front to back through the sink, so nothing already written is ever
 * revisited. AddEntry deflates a whole entry at once and writes its local header and data;
 * BeginStream, WriteStream and EndStream write one entry whose CRC and sizes are unknown until its
 * end, so its header carries the sizes-follow flag and a data descriptor trails the data. Each
 * entry is kept in entries_ with the offset where its header began, and Finish builds the central
 * directory and end records from them. A streamed entry must be ended before another entry or
 * Finish, because EndStream fills in entries_.back(). Any failure sets failed_, after which Put
 * refuses and Finish returns false.
 */
#include "output/ZipWriter.h"

#include "output/LittleEndian.h"

#include <zlib.h>

#include <ctime>

namespace gleaner {
namespace {

constexpr std::uint32_t kLocalHeader = 0x04034b50;
constexpr std::uint32_t kDataDescriptor = 0x08074b50;
constexpr std::uint32_t kCentralHeader = 0x02014b50;
constexpr std::uint32_t kZip64End = 0x06064b50;
constexpr std::uint32_t kZip64Locator = 0x07064b50;
constexpr std::uint32_t kEnd = 0x06054b50;
constexpr std::uint16_t kDeflated = 8;
constexpr std::uint16_t kSizesFollow = 0x0008;
constexpr std::uint32_t kNoFit = 0xFFFFFFFF;

// Values of 0xFFFFFFFF and above become that marker, which tells readers to take the real value
// from the zip64 extra; an offset of 5 GiB is written as 0xFFFFFFFF, and Finish puts the same
// cases into the extra because it tests the same bound.
std::uint32_t Fit32(std::uint64_t v) { return v >= kNoFit ? kNoFit : static_cast<std::uint32_t>(v); }

} // namespace

ZipWriter::ZipWriter(Sink sink) : sink_(std::move(sink)) {
    // The stamp is taken once, so every entry carries the same time; DOS time keeps seconds halved
    // and years counted from 1980, with a clock before 1980 giving year 0. For example, 14:37:59
    // packs as (14 << 11) | (37 << 5) | 29.
    const std::time_t now = std::time(nullptr);
    std::tm t{};
    localtime_r(&now, &t);
    const int year = t.tm_year + 1900 < 1980 ? 0 : t.tm_year + 1900 - 1980;
    dosTime_ = static_cast<std::uint16_t>((t.tm_hour << 11) | (t.tm_min << 5) | (t.tm_sec / 2));
    dosDate_ = static_cast<std::uint16_t>((year << 9) | ((t.tm_mon + 1) << 5) | t.tm_mday);
}

ZipWriter::~ZipWriter() = default;

// Failure is sticky: every later Put, WriteStream and Finish sees failed_ and returns false.
bool ZipWriter::Fail() {
    failed_ = true;
    return false;
}

// written_ counts only the bytes the sink accepted, and it supplies each entry's offset and the
// directory's offset.
bool ZipWriter::Put(std::string_view bytes) {
    if (failed_ || !sink_(bytes))
        return Fail();
    written_ += bytes.size();
    return true;
}

// The fields the local and the central header share, from the flags to the name's length.
void ZipWriter::PutEntryFields(std::string& out, const Entry& e) const {
    PutU16(out, e.flags);
    PutU16(out, kDeflated);
    PutU16(out, dosTime_);
    PutU16(out, dosDate_);
    PutU32(out, e.crc);
    // In a streamed entry's local header, crc and both sizes are still 0 here, as the sizes-follow
    // flag allows.
    PutU32(out, e.zip64 ? kNoFit : static_cast<std::uint32_t>(e.compressed));
    PutU32(out, e.zip64 ? kNoFit : static_cast<std::uint32_t>(e.size));
    PutU16(out, static_cast<std::uint16_t>(e.name.size()));
}

std::string ZipWriter::LocalHeader(const Entry& e) const {
    std::string h;
    PutU32(h, kLocalHeader);
    PutU16(h, e.zip64 ? 45 : 20);
    PutEntryFields(h, e);
    // 20 is the length of the zip64 extra below: 4 bytes of id and size plus two 8-byte sizes.
    PutU16(h, e.zip64 ? 20 : 0);
    h += e.name;
    if (e.zip64) { // sizes to come in the data descriptor
        PutU16(h, 0x0001);
        PutU16(h, 16);
        PutU64(h, 0);
        PutU64(h, 0);
    }
    return h;
}

bool ZipWriter::AddEntry(const std::string& name, std::string_view content) {
    Entry e;
    e.name = name;
    // The offset is taken before the header is written, because the central directory must point
    // at the header itself.
    e.offset = written_;
    e.size = content.size();
    e.crc = static_cast<std::uint32_t>(
        crc32(0, reinterpret_cast<const Bytef*>(content.data()), static_cast<uInt>(content.size())));
    // compressBound plus slack lets a single deflate call with Z_FINISH finish; a negative window
    // size gives raw deflate with no zlib header or trailer, as zip needs.
    std::string packed(compressBound(static_cast<uLong>(content.size())) + 64, '\0');
    z_stream z{};
    if (deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        return Fail();
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(content.data()));
    z.avail_in = static_cast<uInt>(content.size());
    z.next_out = reinterpret_cast<Bytef*>(packed.data());
    z.avail_out = static_cast<uInt>(packed.size());
    const int result = deflate(&z, Z_FINISH);
    packed.resize(packed.size() - z.avail_out);
    deflateEnd(&z);
    if (result != Z_STREAM_END)
        return Fail();
    e.compressed = packed.size();
    entries_.push_back(e);
    return Put(LocalHeader(e)) && Put(packed);
}

bool ZipWriter::BeginStream(const std::string& name, bool large, int level) {
    Entry e;
    e.name = name;
    e.offset = written_;
    e.flags = kSizesFollow;
    e.zip64 = large;
    entries_.push_back(e);
    // The compressed output goes through Put, so written_ advances by compressed bytes and failed_
    // stops further output.
    stream_ = std::make_unique<ParallelDeflate>([this](std::string_view bytes) { return Put(bytes); }, level);
    return Put(LocalHeader(e));
}

// This may only be called between BeginStream and EndStream, since stream_ is null at any other
// time.
bool ZipWriter::WriteStream(std::string_view bytes) { return !failed_ && stream_->Write(bytes); }

bool ZipWriter::EndStream() {
    if (failed_ || !stream_->Finish())
        return Fail();
    Entry& e = entries_.back();
    e.crc = stream_->Crc();
    e.size = stream_->InputSize();
    e.compressed = stream_->OutputSize();
    stream_.reset();
    if (!e.zip64 && (e.size >= kNoFit || e.compressed >= kNoFit)) {
        tooLarge_ = true; // its sizes do not fit the form its header promised
        return Fail();
    }
    std::string d;
    // Descriptor layout: signature, CRC, then the compressed and then the uncompressed size, each
    // 8 bytes for a zip64 entry and 4 bytes otherwise.
    PutU32(d, kDataDescriptor);
    PutU32(d, e.crc);
    if (e.zip64) {
        PutU64(d, e.compressed);
        PutU64(d, e.size);
    } else {
        PutU32(d, static_cast<std::uint32_t>(e.compressed));
        PutU32(d, static_cast<std::uint32_t>(e.size));
    }
    return Put(d);
}

bool ZipWriter::Finish() {
    if (failed_)
        return false;
    const std::uint64_t directoryOffset = written_;
    std::string directory;
    for (const Entry& e : entries_) {
        // Zip64 extra: the sizes of a zip64 entry, and any offset past 4 GiB.
        std::string extra;
        if (e.zip64) {
            PutU64(extra, e.size);
            PutU64(extra, e.compressed);
        }
        if (e.offset >= kNoFit)
            PutU64(extra, e.offset);
        PutU32(directory, kCentralHeader);
        PutU16(directory, extra.empty() ? 20 : 45); // made by: MS-DOS attributes
        PutU16(directory, extra.empty() ? 20 : 45);
        PutEntryFields(directory, e);
        // The stored length counts the zip64 block's 4-byte id and size as well as its data.
        PutU16(directory, static_cast<std::uint16_t>(extra.empty() ? 0 : extra.size() + 4));
        PutU16(directory, 0); // comment
        PutU16(directory, 0); // disk
        PutU16(directory, 0); // internal attributes
        PutU32(directory, 0); // external attributes
        PutU32(directory, Fit32(e.offset));
        directory += e.name;
        if (!extra.empty()) {
            PutU16(directory, 0x0001);
            PutU16(directory, static_cast<std::uint16_t>(extra.size()));
            directory += extra;
        }
    }
    std::string end;
    const std::uint64_t endOffset = directoryOffset + directory.size();
    // A 65,535-entry limit is not tested here; only the directory's start and size decide whether
    // zip64 end records are written.
    const bool zip64End = directoryOffset >= kNoFit || directory.size() >= kNoFit;
    if (zip64End) {
        PutU32(end, kZip64End);
        PutU64(end, 44); // the record's size after this field
        PutU16(end, 45);
        PutU16(end, 45);
        PutU32(end, 0);
        PutU32(end, 0);
        PutU64(end, entries_.size());
        PutU64(end, entries_.size());
        PutU64(end, directory.size());
        PutU64(end, directoryOffset);
        // The locator points at the zip64 end record, which begins at endOffset, right after the
        // directory; the last field gives one disk in all.
        PutU32(end, kZip64Locator);
        PutU32(end, 0);
        PutU64(end, endOffset);
        PutU32(end, 1);
    }
    // The classic end record is always written; when the zip64 records precede it, Fit32 leaves
    // the marker in fields that do not fit.
    PutU32(end, kEnd);
    PutU16(end, 0);
    PutU16(end, 0);
    PutU16(end, static_cast<std::uint16_t>(entries_.size()));
    PutU16(end, static_cast<std::uint16_t>(entries_.size()));
    PutU32(end, Fit32(directory.size()));
    PutU32(end, Fit32(directoryOffset));
    PutU16(end, 0);
    // The directory and end records go out last, and each Put fails if anything before it failed.
    return Put(directory) && Put(end);
}

} // namespace gleaner
