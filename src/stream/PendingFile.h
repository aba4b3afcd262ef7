// An output file written under a temporary name beside its final one and renamed into place only
// when complete. A failed or cancelled job then never leaves a half-written file under the final
// name, never destroys an earlier output of that name, and never empties its own input when the
// user names the same file twice. The temporary file is created with the mode that any new file
// gets (0666 less the umask), so the finished output has it too.
#pragma once

#include <string>

#include "base/Bytes.h"

namespace quill {

class PendingFile {
public:
    // Creates an empty temporary file in the folder of `finalPath`; fails with "Can't open
    // '<finalPath>': <reason>" when that folder cannot take it.
    explicit PendingFile(std::string finalPath);
    // Removes the temporary file unless it was committed.
    ~PendingFile();
    PendingFile(const PendingFile&) = delete;
    PendingFile& operator=(const PendingFile&) = delete;

    // Where to write now.
    const std::string& path() const { return temp_; }
    const std::string& finalPath() const { return final_; }
    bool committed() const { return committed_; }

    // Writes data as the whole content of the temporary file.
    void write(ByteSpan data);
    // message with the final name wherever it names the temporary file: a failed write reports
    // the file the user asked for, not a name they never saw.
    std::string withFinalName(std::string message) const;

    // Renames the temporary file to the final name, replacing any file of that name; fails with
    // "Can't write '<finalPath>': <reason>".
    void commit();

private:
    std::string final_;
    std::string temp_;
    bool committed_ = false;
};

}  // namespace quill
