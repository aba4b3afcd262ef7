// A host file, opened for reading (unbuffered: the writer reads it in large blocks) on first use.
#pragma once

#include <string>

#include "StreamLatent.h"

namespace quill {

class FileLatent : public StreamLatent {
public:
    explicit FileLatent(std::string file_name) : file_name_(std::move(file_name)) {}
    StreamPtr create() override;
    const std::string& file_name() const { return file_name_; }

private:
    std::string file_name_;
};

}  // namespace quill
