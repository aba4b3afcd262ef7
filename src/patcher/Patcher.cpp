#include "Patcher.h"

#include <fmt/printf.h>

#include "LUI_ORI_float_patch.h"
#include "LUI_ORI_float_patch_separated.h"
#include "LUI_float_patch.h"
#include "MIPS.h"
#include "base/Error.h"
#include "expr/expr.h"
#include "float_patch.h"
#include "int_patch.h"
#include "load_patch.h"
#include "sstring/sstring.h"

namespace quill {

namespace {

// Records keep 32-bit script addresses; a larger (or negative) address would silently wrap to
// another place in the executable.
std::uint32_t scriptAddress(std::uint64_t address)
{
    if (address > 0xFFFFFFFFu) throw Error(fmt::sprintf("Address %X does not fit in 32 bits", address));
    return std::uint32_t(address);
}

// The last code of the game's font. Texts hold one byte per character, so #map and
// #map_and_put_glyph fail for a larger code, which would be cut to its low byte and stand for
// another character.
constexpr std::int64_t kLastGlyphCode = 0xFF;

MIPS_REGS registerNumber(std::int64_t value)
{
    return MIPS_REGS(std::uint8_t(value & 0x1F));
}

// The single-precision float nearest to the number (ties to even).
float toFloat(const ValuePtr& value)
{
    return float(value->f());
}

}  // namespace

void Patcher::apply(Stream& exe)
{
    try {
        displace_ = evaluate("patch_displace")->integer();
    } catch (const std::exception&) {
        // Without a usable "patch_displace" the previous displacement stays.
    }
    for (const auto& patch : patches_) patch->apply(exe, displace_);
}

ValuePtr Patcher::lookup(const std::string& name)
{
    auto define = defines_.find(name);
    if (define != defines_.end()) {
        if (definitionDepth_ >= kMaxDefinitionDepth) {
            throw AbortEvaluation(fmt::sprintf("Definition '%s' refers to itself or nests deeper than %d definitions",
                                               name, kMaxDefinitionDepth));
        }
        if (++expansions_ > kMaxExpansions) {
            throw AbortEvaluation(
                fmt::sprintf("Definition '%s' expands more than %d times in one expression", name, kMaxExpansions));
        }
        std::string text = define->second;
        ++definitionDepth_;
        struct Leave {
            int& depth;
            ~Leave() { --depth; }
        } leave{definitionDepth_};
        return evaluate(text);
    }
    auto variable = variables_.find(name);
    if (variable != variables_.end()) return variable->second;
    if (failedNames_.count(name)) askedFailedName_ = true;
    return nullptr;
}

ValuePtr Patcher::evaluate(std::string_view text)
{
    // A new count of expansions for every evaluation that a script line (not a definition)
    // starts.
    if (definitionDepth_ == 0) expansions_ = 0;
    return quill::evaluate(text, {[this](const std::string& name) { return lookup(name); }});
}

std::string Patcher::process(std::string_view text) const
{
    return processor_ ? processor_->process(text) : std::string(text);
}

void Patcher::set(const std::string& name, std::string_view text)
{
    variables_[name] = evaluate(text);
}

PatchScriptError::PatchScriptError(int line, const std::string& problem)
    : Error(fmt::sprintf("error at line(%d): %s", line, problem)), line_(line), problem_(problem)
{
}

void Patcher::parse(Stream& script)
{
    parseScript(script, nullptr);
}

void Patcher::parseAll(Stream& script, const std::function<void(const PatchScriptError&)>& onError)
{
    parseScript(script, &onError);
}

void Patcher::parseScript(Stream& script, const std::function<void(const PatchScriptError&)>* onError)
{
    ReadingState state;
    std::string line;
    int lineNumber = 0;
    ++scripts_;
    auto failed = [&](const std::string& problem) {
        PatchScriptError error(lineNumber, problem);
        if (!onError) throw error;
        if (!askedFailedName_) (*onError)(error);
    };
    while (script.readLine(line)) {
        ++lineNumber;
        line_ = lineNumber;
        askedFailedName_ = false;
        // A byte order mark (Windows editors write one) is no part of the first line; the
        // characters a script maps are read as UTF-8, so a file in another encoding would map
        // the wrong ones.
        if (lineNumber == 1 && startsWith(line, kUtf8ByteOrderMark)) line.erase(0, kUtf8ByteOrderMark.size());
        // A #set that fails leaves its name unknown; what later lines say of that name follows
        // from this error.
        auto forget = [&] {
            if (!onError) return;
            std::vector<std::string> words = split(strip(line), ' ', 3, true);
            if (words[0] == "#set" || words[0] == "#define") failedNames_.insert(words[1]);
        };
        if (firstNonUtf8Line(line) != 0) {
            forget();
            failed(kNotUtf8);
            continue;
        }
        try {
            parseLine(state, line);
        } catch (const std::exception& e) {
            forget();
            failed(e.what());
        }
    }
}

void Patcher::add(std::unique_ptr<IPatch> record)
{
    patches_.push_back(std::move(record));
    origins_.push_back({scripts_ - 1, line_});
}

void Patcher::parseLine(ReadingState& state, std::string line)
{
    if (state.inBlockComment) {
        std::size_t end = line.find("*/");
        if (end == std::string::npos) return;
        line = line.substr(end + 2);
        state.inBlockComment = false;
    }
    // The rest of a line that opens a block comment is not searched for its end.
    std::size_t open = line.find("/*");
    if (open != std::string::npos) {
        line = line.substr(0, open);
        state.inBlockComment = true;
    }
    std::size_t comment = line.find("//");
    if (comment != std::string::npos) line = line.substr(0, comment);
    line = strip(line);
    if (line.empty()) return;
    if (line[0] == '#')
        parseDirective(state, line);
    else
        parseValueLine(state, line);
}

void Patcher::parseDirective(ReadingState& state, const std::string& line)
{
    // Words are separated by single spaces; two spaces in a row make an empty word.
    std::vector<std::string> words = split(line, ' ', 3, true);
    const std::string& directive = words[0];
    if (directive == "#define") {
        defines_[words[1]] = words[2];
    } else if (directive == "#set") {
        set(words[1], words[2]);
        setOrigins_[words[1]] = {scripts_ - 1, line_};
    } else if (directive == "#map") {
        mapCharacter(words[1], words[2], false, state);
    } else if (directive == "#map_and_put_glyph") {
        mapCharacter(words[1], words[2], true, state);
    } else if (directive == "#patch") {
        std::size_t space = line.find(' ');
        std::string rest = space == std::string::npos ? std::string() : line.substr(space + 1);
        std::vector<ValuePtr> values = evaluateList(rest, 3, "#patch needs three expressions: low, high, value");
        std::uint64_t low = std::uint64_t(values[0]->integer());
        std::uint64_t high = std::uint64_t(values[1]->integer());
        std::uint64_t value = std::uint64_t(values[2]->integer());
        add(std::make_unique<load_patch>(scriptAddress(low), scriptAddress(high), std::uint32_t(value)));
    } else {
        fail("Unknown " + directive);
    }
}

void Patcher::mapCharacter(const std::string& character, const std::string& expression, bool putGlyph,
                           ReadingState& state)
{
    std::int64_t byte = evaluate(expression)->integer();
    if (character.empty()) fail("Missing character to map");
    std::size_t pos = 0;
    char32_t c = decodeUtf8(character, pos);
    // The game's texts hold one byte per character: a code past the font's last one would be
    // cut to its low byte and stand for another character (0x10A would become a line break).
    if (byte < 0)
        fail(fmt::sprintf("'%s' would get the code -0x%X, which no font has (codes run from 0 to 0x%X)",
                          character.substr(0, pos), -byte, kLastGlyphCode));
    if (byte > kLastGlyphCode)
        fail(
            fmt::sprintf("'%s' would get the code 0x%X, past the font's last code 0x%X (the free codes end there: "
                         "the font has no room for more characters)",
                         character.substr(0, pos), byte, kLastGlyphCode));
    if (processor_) processor_->mapByte(c, std::uint8_t(byte));
    mappings_.push_back({character, c, byte, putGlyph, state.address, {scripts_ - 1, line_}});
    if (putGlyph) {
        // The glyph table holds UTF-16 code units; a character beyond the basic plane gets its
        // first (high surrogate) unit.
        std::uint16_t unit = c < 0x10000 ? std::uint16_t(c) : std::uint16_t(0xD800 + ((c - 0x10000) >> 10));
        add(std::make_unique<int_patch>(scriptAddress(state.address), unit, 2));
        state.address += 2;
    }
}

std::vector<ValuePtr> Patcher::evaluateList(std::string_view text, std::size_t count, std::string_view missing)
{
    std::vector<std::string> pieces = count ? split(text, ',', count) : split(text, ',');
    if (pieces.size() < count) fail(std::string(missing));
    std::vector<ValuePtr> values;
    for (const std::string& piece : pieces) values.push_back(evaluate(strip(piece)));
    return values;
}

void Patcher::parseValueLine(ReadingState& state, const std::string& line)
{
    std::size_t colon = line.find(':');
    std::string head = line.substr(0, colon);
    std::string valueText = colon == std::string::npos ? std::string() : strip(line.substr(colon + 1));
    std::size_t at = head.find('@');
    std::string kind = strip(head.substr(0, at));
    std::string addressText = at == std::string::npos ? std::string() : strip(head.substr(at + 1));

    if (!addressText.empty()) {
        std::vector<std::uint64_t> addresses;
        for (const ValuePtr& value : evaluateList(addressText)) addresses.push_back(std::uint64_t(value->integer()));
        state.addresses = std::move(addresses);
        state.address = state.addresses.front();
    }
    if (kind.empty()) return;

    std::uint64_t address = state.address;
    if (kind == "u2" || kind == "u4") {
        std::int32_t size = kind == "u2" ? 2 : 4;
        std::uint64_t value = std::uint64_t(evaluate(valueText)->integer());
        add(std::make_unique<int_patch>(scriptAddress(address), value, size));
        state.address = address + std::uint64_t(size);
    } else if (kind == "f4") {
        float value = toFloat(evaluate(valueText));
        add(std::make_unique<float_patch>(scriptAddress(address), value));
        state.address = address + 4;
    } else if (kind == "F2") {
        float value = toFloat(evaluate(valueText));
        add(std::make_unique<LUI_float_patch>(scriptAddress(address), value));
        state.address = address + 4;
    } else if (kind == "F4" && state.addresses.size() == 2) {
        std::vector<ValuePtr> values =
            evaluateList(valueText, 3, "F4 with two addresses needs three values: register a, register b, number");
        MIPS_REGS a = registerNumber(values[0]->integer());
        MIPS_REGS b = registerNumber(values[1]->integer());
        float value = toFloat(values[2]);
        std::uint32_t lui = scriptAddress(state.addresses[0]);
        std::uint32_t ori = scriptAddress(state.addresses[1]);
        add(std::make_unique<LUI_ORI_float_patch_separated>(lui, ori, a, b, value));
        state.address = std::uint64_t(ori) + 4;
    } else if (kind == "F4") {
        float value = toFloat(evaluate(valueText));
        add(std::make_unique<LUI_ORI_float_patch>(scriptAddress(address), value));
        state.address = address + 8;
    } else {
        fail(fmt::sprintf("Unknown kind type '%s'", kind));
    }
}

}  // namespace quill
