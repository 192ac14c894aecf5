#pragma once
// Raw deflate of one long byte stream on several threads. The input is cut into pieces, each
// compressed on a worker with the previous piece's last 32 KiB as its dictionary and ended on a
// byte boundary (a sync flush), so the pieces joined in order are a single deflate stream, about
// as small as one compressed in one go.

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace gleaner {

class ParallelDeflate {
public:
    /// Receives the compressed bytes in order; false stops the stream.
    using Sink = std::function<bool(std::string_view)>;

    /// level: zlib's 1 (fastest) to 9. threads: workers, 0 for one per processor.
    ParallelDeflate(Sink sink, int level, unsigned threads = 0);
    /// Ends the workers; what was not finished is dropped.
    ~ParallelDeflate();
    ParallelDeflate(const ParallelDeflate&) = delete;
    ParallelDeflate& operator=(const ParallelDeflate&) = delete;

    /// Adds bytes to the stream. False once the sink refused bytes.
    bool Write(std::string_view bytes);
    /// Ends the stream (its final block) and hands everything left to the sink.
    bool Finish();

    /// CRC-32 and size of the input, and the size of the output, so far handed to the sink.
    std::uint32_t Crc() const { return crc_; }
    std::uint64_t InputSize() const { return inputSize_; }
    std::uint64_t OutputSize() const { return outputSize_; }

private:
    struct Piece;
    void Submit(bool last);
    bool WriteOldest();
    void Work();

    const Sink sink_;
    const int level_;
    std::size_t maxPieces_;
    std::string current_;
    std::string dictionary_;
    std::mutex mutex_;
    std::condition_variable workToDo_;
    std::condition_variable pieceDone_;
    std::deque<std::shared_ptr<Piece>> pieces_; // in stream order, until handed to the sink
    std::size_t started_ = 0;                   // pieces_ before this index are taken by a worker
    bool ending_ = false;
    bool failed_ = false;
    std::vector<std::thread> workers_;
    std::uint32_t crc_ = 0;
    std::uint64_t inputSize_ = 0;
    std::uint64_t outputSize_ = 0;
};

} // namespace gleaner
