/*
 * Moves length-prefixed id and text pairs between a stream and an in-memory map. Loading stores
 * each text raw, and lookup runs it through the processor at every call, so the processor must
 * outlive the lookups.
 */
#include "Translate.h"

#include <fmt/printf.h>

#include "base/Error.h"
#include "platform/Diagnostics.h"
#include "sstring/sstring.h"

namespace quill {

namespace {

std::string readField(Stream& in)
{
    std::uint32_t length = in.readU32();
    // A length beyond what is left cannot be a real field: refuse it before it sizes a buffer.
    if (length > in.size() - in.position()) fail(kUnexpectedEnd);
    Bytes bytes = in.readBytes(length);
    return std::string(bytes.begin(), bytes.end());
}

}  // namespace

void Translate::load(Stream& source)
{
    while (!source.eof()) {
        TranslationRecord record = readTranslationRecord(source);
        // At the limit a repeated id still passes, since it replaces its text without growing the
        // table; the last record of an id wins, also across several loads.
        if (table_.size() >= limits::kTableTexts && !table_.count(record.id)) fail(tooManyTextsText());
        table_[std::move(record.id)] = std::move(record.text);
    }
}

std::string Translate::get(const std::string& id) const
{
    auto it = table_.find(id);
    if (it == table_.end()) {
        diagnostic(fmt::sprintf("Can't map '%s'", shownText(id)));
        return id;
    }
    return processor_ ? processor_->process(it->second) : it->second;
}

std::string tooManyTextsText()
{
    return fmt::sprintf("A translation table holds at most %d texts (the game has about 16,500)", limits::kTableTexts);
}

TranslationRecord readTranslationRecord(Stream& in)
{
    TranslationRecord record;
    record.id = readField(in);
    record.text = readField(in);
    return record;
}

void writeTranslationRecord(Stream& out, const std::string& id, const std::string& text)
{
    // Lengths count bytes, not characters: id "ab" with text "é" in UTF-8 writes 2, ab, 2, é,
    // twelve bytes in all.
    out.writeU32(std::uint32_t(id.size()));
    out.writeText(id);
    out.writeU32(std::uint32_t(text.size()));
    out.writeText(text);
}

}  // namespace quill
