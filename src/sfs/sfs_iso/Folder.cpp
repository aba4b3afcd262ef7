/*
 * Creates directory entries, registering each with its image before handing it out.
 */
#include "Folder.h"

namespace quill {

std::shared_ptr<Folder> Folder::make(const std::string& name, Iso& iso)
{
    std::shared_ptr<Folder> folder(new Folder());
    folder->register_entry(name, iso);
    return folder;
}

}  // namespace quill
