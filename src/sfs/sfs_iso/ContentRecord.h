// Where a file of a new image gets its bytes. The image's content provider fills the record
// the first time the writer asks for the entry; all fields stay zero or null until then.
#pragma once

#include <cstdint>

#include "stream/Stream.h"

namespace quill {

class Entry;

struct ContentRecord {
    // Recording date of the entry, milliseconds since 1970-01-01 UTC.
    TimeMs date = 0;
    // The file's bytes, read from the stream's start to its end.
    StreamPtr data;
    // When set, the file has no extent of its own and shares the extent and size of this
    // entry, which must be an unlinked file of the same image.
    Entry* linked = nullptr;
    // The file's size in bytes, used when `linked` is null or `linked_prefix` is set.
    std::uint64_t length = 0;
    // With `linked`: the file keeps its own `length`, at most the linked file's, and its bytes
    // are the first `length` bytes of that file's extent. Images share extents this way (files
    // whose records point at one extent with different lengths), and a copy keeps that sharing
    // instead of writing the same bytes once per file.
    bool linked_prefix = false;
};

}  // namespace quill
