#include "FileReadAhead.h"

#include <stdexcept>

namespace quill {

namespace {

#ifdef __EMSCRIPTEN__
constexpr bool kReadOnThread = false;
#else
constexpr bool kReadOnThread = kThreadsAvailable;
#endif
// Pieces read ahead of the writer: enough to cover the writer's slower moments (a file system
// that stops it for a while to write back), a few megabytes in all.
constexpr std::size_t kPiecesAhead = 8;

}  // namespace

FileReadAhead::FileReadAhead(std::vector<StreamPtr> files)
    : files_(std::move(files)),
      jobs_(kReadOnThread ? 1 : 0, kReadOnThread ? kPiecesAhead : 1, [this](Piece& piece, unsigned) { read(piece); })
{
}

FileReadAhead::~FileReadAhead() = default;

void FileReadAhead::read(Piece& piece)
{
    piece.file = reading_;
    piece.length = 0;
    // Past the last file, or after a failure, a piece is empty: the writer never takes it.
    if (failed_ || reading_ >= files_.size() || jobs_.stopping()) return;
    Stream& stream = *files_[reading_];
    try {
        if (!started_) {
            stream.seek(0);
            started_ = true;
        }
        if (piece.data.size() != kPieceBytes) piece.data.resize(kPieceBytes);
        piece.length = stream.read(MutableByteSpan(piece.data.data(), kPieceBytes));
    } catch (...) {
        failed_ = true;
        throw;
    }
    if (piece.length == 0) {
        ++reading_;
        started_ = false;
    }
}

ByteSpan FileReadAhead::next(std::size_t file)
{
    if (holding_) {
        jobs_.pop();
        holding_ = false;
    }
    // The reading goes on into the next files without waiting to be asked: which piece comes
    // next is known, the stream's length is not.
    while (!jobs_.full()) {
        jobs_.next();
        jobs_.submit();
    }
    Piece& piece = jobs_.front();
    holding_ = true;
    if (piece.file != file) throw std::logic_error("FileReadAhead::next: files taken out of order");
    return ByteSpan(piece.data.data(), piece.length);
}

}  // namespace quill
