// The files of an image being written, read ahead of its writer on a thread of their own and in
// the order the writer takes them: while the writer writes one piece of the image, the next
// pieces are read, from the same file or from the files after it, so that neither the reading
// nor the writing waits for the other. The streams are read exactly as a writer reading for
// itself would read them (from each one's start, one read of a piece's size at a time, to its
// end), so every piece, and a failure where a stream fails, is the one that writer would meet.
//
// The reading thread is the only one that touches the streams while a FileReadAhead lives. In
// a build without threads, and in the browser, where a thread's file reads would wait for the
// writer's thread to serve them, each piece is read when the writer asks for it.
#pragma once

#include <cstddef>
#include <vector>

#include "stream/OrderedPipeline.h"
#include "stream/Stream.h"

namespace quill {

class FileReadAhead {
public:
    // Bytes of a piece, one read of a stream: large enough that a piece costs one system call
    // of each side, small enough to stay in the processor's caches between the reading and the
    // writing of it.
    static constexpr std::size_t kPieceBytes = 1u << 20;

    explicit FileReadAhead(std::vector<StreamPtr> files);
    ~FileReadAhead();
    FileReadAhead(const FileReadAhead&) = delete;
    FileReadAhead& operator=(const FileReadAhead&) = delete;

    // The next bytes of the file at `file` in the list, empty at its end; valid until the next
    // call. The files are taken in the order of the list, each to its end; fails with the
    // stream's own failure where it fails.
    ByteSpan next(std::size_t file);

private:
    struct Piece {
        std::size_t file = 0;
        Bytes data;
        std::size_t length = 0;
    };

    void read(Piece& piece);

    std::vector<StreamPtr> files_;
    // The reading thread's own.
    std::size_t reading_ = 0;  // the file being read
    bool started_ = false;     // it has been sought to its start
    bool failed_ = false;      // a read failed: nothing more is read
    // The writer's.
    bool holding_ = false;  // the front piece is the writer's, dropped on the next call
    // Last, so that its thread ends before the streams go.
    OrderedPipeline<Piece> jobs_;
};

}  // namespace quill
