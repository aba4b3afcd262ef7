// The process-wide registry of picture file formats: one instance of each format, found by its
// exact, case-sensitive name. It is filled once at start-up (registerImageFormats) and only
// read afterwards; there is no look-up by content.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "ImageFileFormat.h"

namespace quill {

class ImageFileFormatProvider {
public:
    // Stores format under format->name(); a later registration under the same name replaces
    // the earlier one. (The registry's "register" operation; the word is reserved in C++.)
    static void registerFormat(std::shared_ptr<ImageFileFormat> format);
    // The registered format, or the error "Unknown ImageFileFormat '%s'".
    static ImageFileFormat& find(const std::string& name);
    // Null when no format is registered under name.
    static ImageFileFormat* tryFind(const std::string& name);
    // Every registered format, ordered by name.
    static std::vector<ImageFileFormat*> all();
};

}  // namespace quill
