#include "ImageFileFormatProvider.h"

#include <map>

#include <fmt/printf.h>

#include "base/Error.h"

namespace quill {

namespace {

// A function-local map, so that it exists before its first use whatever the order in which
// translation units are initialised.
std::map<std::string, std::shared_ptr<ImageFileFormat>>& registry()
{
    static std::map<std::string, std::shared_ptr<ImageFileFormat>> formats;
    return formats;
}

}  // namespace

void ImageFileFormatProvider::registerFormat(std::shared_ptr<ImageFileFormat> format)
{
    std::string name = format->name();
    registry()[name] = std::move(format);
}

ImageFileFormat& ImageFileFormatProvider::find(const std::string& name)
{
    ImageFileFormat* format = tryFind(name);
    if (!format) fail(fmt::sprintf("Unknown ImageFileFormat '%s'", name));
    return *format;
}

ImageFileFormat* ImageFileFormatProvider::tryFind(const std::string& name)
{
    auto it = registry().find(name);
    return it == registry().end() ? nullptr : it->second.get();
}

std::vector<ImageFileFormat*> ImageFileFormatProvider::all()
{
    std::vector<ImageFileFormat*> out;
    for (auto& [name, format] : registry()) out.push_back(format.get());
    return out;
}

}  // namespace quill
