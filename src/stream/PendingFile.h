// An output file written under a temporary name beside its final one and renamed into place only
// when complete. A failed or cancelled job then never leaves a half-written file under the final
// name, never destroys an earlier output of that name, and never empties its own input when the
// user names the same file twice. The temporary file is created with the mode that any new file
// gets (0666 less the umask), so the finished output has it too.
//
// Every file that quill writes goes through here, so that a request to end the process (Ctrl-C,
// SIGTERM, a closed terminal) removes what it leaves unfinished (see
// platform::takeEndRequest), and so that the temporary files a crash left behind have one name:
// ".<name>.<12 hexadecimal digits>" beside "<name>". Those are removed when the name is
// written again.
#pragma once

#include <memory>
#include <string>

#include "FileStream.h"
#include "base/Bytes.h"

namespace quill {

class PendingFile {
public:
    // Creates an empty temporary file in the folder of `finalPath`, removing the temporary files
    // of that name that an earlier run left; fails with "Can't open '<finalPath>': <reason>"
    // when that folder cannot take it.
    explicit PendingFile(std::string finalPath);
    // Removes the temporary file unless it was committed.
    ~PendingFile();
    PendingFile(const PendingFile&) = delete;
    PendingFile& operator=(const PendingFile&) = delete;

    // Where to write now.
    const std::string& path() const { return temp_; }
    const std::string& finalPath() const { return final_; }
    bool committed() const { return committed_; }

    // The temporary file as a stream whose messages name the final file.
    std::shared_ptr<FileStream> open(FileMode mode = FileMode::WriteNew, std::size_t bufferSize = 0) const;
    // Writes data as the whole content of the temporary file.
    void write(ByteSpan data);
    // message with the final name wherever it names the temporary file: a failed write reports
    // the file the user asked for, not a name they never saw.
    std::string withFinalName(std::string message) const;

    // Renames the temporary file to the final name, replacing any file of that name; fails with
    // "Can't write '<finalPath>': <reason>".
    void commit();

    // Whether `name` is one that PendingFile gives the temporary files of `finalName` (both
    // without their folder).
    static bool isTemporaryName(const std::string& name, const std::string& finalName);

private:
    std::string final_;
    std::string temp_;
    bool committed_ = false;
};

}  // namespace quill
