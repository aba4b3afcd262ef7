#include "Translate.h"

#include <cstdio>

#include <fmt/printf.h>

#include "stream/Error.h"

namespace quill {

namespace {

std::string readField(Stream& source)
{
    std::uint32_t length = source.readU32();
    // A length beyond what is left cannot be a real field: refuse it before it sizes a buffer.
    if (length > source.size() - source.position()) fail(kUnexpectedEnd);
    Bytes bytes = source.readBytes(length);
    return std::string(bytes.begin(), bytes.end());
}

}  // namespace

void Translate::load(Stream& source)
{
    while (!source.eof()) {
        std::string id = readField(source);
        std::string text = readField(source);
        table_[std::move(id)] = std::move(text);
    }
}

std::string Translate::get(const std::string& id) const
{
    auto it = table_.find(id);
    if (it == table_.end()) {
        fmt::printf("Can't map '%s'\n", id);
        std::fflush(stdout);
        return id;
    }
    return processor_ ? processor_->process(it->second) : it->second;
}

void writeTranslationRecord(Stream& out, const std::string& id, const std::string& text)
{
    out.writeU32(std::uint32_t(id.size()));
    out.writeText(id);
    out.writeU32(std::uint32_t(text.size()));
    out.writeText(text);
}

}  // namespace quill
