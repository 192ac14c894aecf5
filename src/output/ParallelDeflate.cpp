/*
 * Splits the input into 1 MiB pieces and queues them for worker threads, each deflating a piece
 * with the previous 32 KiB as its dictionary. Finished pieces are passed to the sink strictly in
 * queue order. Write fills current_, and Submit queues it. Submit and Finish call WriteOldest,
 * which blocks on pieceDone_ for the front piece, so the sink is called only from the caller's
 * thread. pieces_, started_, ending_ and each piece's done and ok flags are shared with the
 * workers under mutex_, while the CRC and sizes change only in WriteOldest. Finish must follow the
 * last Write to produce the final block.
 */
#include "output/ParallelDeflate.h"

#include <zlib.h>

#include <algorithm>

namespace gleaner {
namespace {

constexpr std::size_t kPieceBytes = 1 << 20;
constexpr std::size_t kWindowBytes = 32 * 1024;

} // namespace

struct ParallelDeflate::Piece {
    std::string input;
    std::size_t size = 0; // of the input, which the worker frees
    std::string dictionary;
    bool last = false;
    bool done = false;
    bool ok = false;
    std::string output;
    // The CRC of this piece's input alone; WriteOldest combines it into the running CRC.
    std::uint32_t crc = 0;
};

ParallelDeflate::ParallelDeflate(Sink sink, int level, unsigned threads) : sink_(std::move(sink)), level_(level) {
    if (threads == 0)
        threads = std::clamp(std::thread::hardware_concurrency(), 1u, 8u);
    // Enough pieces waiting to keep every worker busy while the oldest is written.
    maxPieces_ = 2 * threads + 1;
    for (unsigned i = 0; i < threads; ++i)
        workers_.emplace_back([this] { Work(); });
}

ParallelDeflate::~ParallelDeflate() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Set under the lock so that no worker misses the wakeup. Workers leave at their next
        // check, so queued pieces are never encoded.
        ending_ = true;
    }
    workToDo_.notify_all();
    for (std::thread& worker : workers_)
        worker.join();
}

bool ParallelDeflate::Write(std::string_view bytes) {
    while (!bytes.empty() && !failed_) {
        // For example, 2.5 MiB written into an empty buffer submits two full pieces and keeps 0.5
        // MiB in current_.
        const std::size_t take = std::min(bytes.size(), kPieceBytes - current_.size());
        current_.append(bytes.substr(0, take));
        bytes.remove_prefix(take);
        if (current_.size() == kPieceBytes)
            Submit(false);
    }
    return !failed_;
}

bool ParallelDeflate::Finish() {
    if (failed_)
        return false;
    // The last piece is submitted even when empty, so the final block is always produced; then
    // every queued piece is drained.
    Submit(true);
    while (!pieces_.empty() && WriteOldest()) {
    }
    return !failed_;
}

void ParallelDeflate::Submit(bool last) {
    auto piece = std::make_shared<Piece>();
    piece->input.swap(current_);
    piece->size = piece->input.size();
    piece->dictionary = dictionary_;
    piece->last = last;
    // The next piece's dictionary: the last 32 KiB of the stream so far.
    dictionary_.append(piece->input, piece->size - std::min(piece->size, kWindowBytes));
    if (dictionary_.size() > kWindowBytes)
        dictionary_.erase(0, dictionary_.size() - kWindowBytes);
    current_.reserve(kPieceBytes);
    {
        std::lock_guard<std::mutex> lock(mutex_);
        pieces_.push_back(std::move(piece));
    }
    workToDo_.notify_one();
    // With 4 workers maxPieces_ is 9: while 9 pieces are queued the caller writes the oldest,
    // which bounds memory and stops at the first failure.
    while (pieces_.size() >= maxPieces_ && WriteOldest()) {
    }
}

// Waits for the oldest piece and hands its bytes to the sink.
bool ParallelDeflate::WriteOldest() {
    std::shared_ptr<Piece> piece;
    {
        std::unique_lock<std::mutex> lock(mutex_);
        pieceDone_.wait(lock, [&] { return pieces_.front()->done; });
        piece = std::move(pieces_.front());
        pieces_.pop_front();
        // The front piece was taken by a worker, so popping it shifts every index down by one.
        --started_;
    }
    if (!piece->ok || !sink_(piece->output)) {
        failed_ = true;
        return false;
    }
    // crc32_combine folds the piece's CRC into the running one using the piece's input length,
    // giving the CRC of all input so far.
    crc_ = static_cast<std::uint32_t>(crc32_combine(crc_, piece->crc, static_cast<z_off_t>(piece->size)));
    inputSize_ += piece->size;
    outputSize_ += piece->output.size();
    return true;
}

void ParallelDeflate::Work() {
    z_stream z{};
    // Negative window bits select raw deflate with no zlib header or trailer. If init fails, every
    // piece this worker takes fails.
    const bool ready = deflateInit2(&z, level_, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) == Z_OK;
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        workToDo_.wait(lock, [&] { return ending_ || started_ < pieces_.size(); });
        if (ending_)
            break;
        // Pieces are taken in queue order. The Piece outlives the deque slot through its
        // shared_ptr, and WriteOldest waits for done before popping it.
        Piece& piece = *pieces_[started_++];
        lock.unlock();

        piece.crc = static_cast<std::uint32_t>(
            crc32(0, reinterpret_cast<const Bytef*>(piece.input.data()), static_cast<uInt>(piece.input.size())));
        bool ok = ready && deflateReset(&z) == Z_OK &&
                  (piece.dictionary.empty() ||
                   deflateSetDictionary(&z, reinterpret_cast<const Bytef*>(piece.dictionary.data()),
                                        static_cast<uInt>(piece.dictionary.size())) == Z_OK);
        z.next_in = reinterpret_cast<Bytef*>(piece.input.data());
        z.avail_in = static_cast<uInt>(piece.input.size());
        piece.output.resize(deflateBound(&z, piece.input.size()) + 64);
        std::size_t written = 0;
        while (ok) {
            z.next_out = reinterpret_cast<Bytef*>(piece.output.data() + written);
            z.avail_out = static_cast<uInt>(piece.output.size() - written);
            const int result = deflate(&z, piece.last ? Z_FINISH : Z_SYNC_FLUSH);
            written = piece.output.size() - z.avail_out;
            // A non-last piece is complete when all input is consumed and output space remains; a
            // full buffer may still hide pending flush bytes.
            if (result == Z_STREAM_END || (!piece.last && result == Z_OK && z.avail_in == 0 && z.avail_out > 0))
                break;
            // Z_BUF_ERROR or a full buffer means only that more room is needed, so the buffer
            // doubles and deflate resumes at written.
            if (result != Z_OK && result != Z_BUF_ERROR)
                ok = false;
            else
                piece.output.resize(piece.output.size() * 2);
        }
        piece.output.resize(written);
        // The input and dictionary are released at once, so finished pieces waiting in the queue
        // hold only their output; size keeps the input length.
        piece.input.clear();
        piece.input.shrink_to_fit();
        piece.dictionary.clear();
        piece.dictionary.shrink_to_fit();

        lock.lock();
        piece.ok = ok;
        piece.done = true;
        pieceDone_.notify_all();
    }
    if (ready)
        deflateEnd(&z);
}

} // namespace gleaner
