// A directory of a new image: an Entry whose folder flag is set when it is made.
#pragma once

#include "Entry.h"

namespace quill {

class Folder : public Entry {
public:
    static std::shared_ptr<Folder> make(const std::string& name, Iso& iso);

protected:
    Folder() : Entry(true, DirectoryRecord{}) {}
};

}  // namespace quill
