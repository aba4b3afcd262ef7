// A ZIP archive presented as an entry tree. The archive is read strictly front to back from its
// first byte, record by record ("PK" and a 16-bit kind): local file headers give the entries,
// central directory headers and the end record are skipped. The central directory is never
// used to find entries, so the sizes in the local headers must be right, and archives whose
// entries carry their sizes in data descriptors only cannot be read. The central directory's
// names are compared with the entries' all the same: other tools go by the central directory,
// and an archive where the two differ would hold other files for quill than for them. Every
// archive that cannot be read this way fails with a message that says why and ends in "make it
// with quill pack or zip".
#pragma once

#include "ZipEntry.h"

namespace quill {

class ZipArchive : public ZipEntry {
public:
    // Indexes the whole archive; the stream must stay open and unchanged while the archive is
    // used, since every entry reads its data from it.
    explicit ZipArchive(StreamPtr stream);

    virtual void scan();

    const StreamPtr& archive_stream() const { return archive_stream_; }

private:
    StreamPtr archive_stream_;
};

using ZipArchivePtr = std::shared_ptr<ZipArchive>;

}  // namespace quill
