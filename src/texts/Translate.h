// A language's translation table: text id to translated text, read from the flat record file
// texts/<acro>.bin (u32 id length, id, u32 text length, text; little-endian, no header). Texts
// leave the table through the string processor, so mappings added after loading still apply.
#pragma once

#include <string>
#include <unordered_map>

#include "StringProcessor.h"
#include "stream/InputLimits.h"
#include "stream/Stream.h"

namespace quill {

class Translate {
public:
    virtual ~Translate() = default;

    // Reads records until the stream ends; a record cut short fails with the stream's read error.
    virtual void load(Stream& source);
    virtual bool has(const std::string& id) const { return table_.count(id) != 0; }
    // The processed text, or, for an unknown id, the id itself after printing "Can't map '%s'".
    virtual std::string get(const std::string& id) const;

    void setProcessor(const StringProcessor* processor) { processor_ = processor; }
    const StringProcessor* processor() const { return processor_; }
    const std::unordered_map<std::string, std::string>& table() const { return table_; }
    std::unordered_map<std::string, std::string>& table() { return table_; }

private:
    std::unordered_map<std::string, std::string> table_;
    const StringProcessor* processor_ = nullptr;
};

// One record of a table file: a text id and its text.
struct TranslationRecord {
    std::string id;
    std::string text;
};

// Reads the record at the stream's position. A record cut short fails with the stream's read
// error; so does a field length beyond the end of the stream, before it sizes a buffer.
TranslationRecord readTranslationRecord(Stream& in);

// "A translation table holds at most 200000 texts (the game has about 16,500)": the message of a
// table or PO file past limits::kTableTexts.
std::string tooManyTextsText();
// Writes one record in the same format.
void writeTranslationRecord(Stream& out, const std::string& id, const std::string& text);

}  // namespace quill
