// Reads the patch scripts of the executable (exe/pre.txt, exe/langs/<acro>.txt, exe/post.txt)
// into one set of definitions, variables and patch records, and writes the records into the
// executable. A script is UTF-8 text, one statement a line, with // and /* */ comments:
//
//   #define name text            a definition, re-evaluated from its text at every use
//   #set name expression         a variable, evaluated now (a bare name shares its object)
//   #map c expression            the game's byte for character c (told to the StringProcessor)
//   #map_and_put_glyph c expr    the same, and c's UTF-16 unit into the glyph table at the
//                                current address, which then advances by 2
//   #patch low, high, value      re-aims a LUI-based address load (load_patch)
//   kind @ addresses : values    a value line: kind u2, u4, f4, F2 or F4; "@" moves the
//                                current address (two addresses make F4 the separated form)
//
// Every number is an expression of the evaluator, with the definitions and variables as names.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "IPatch.h"
#include "base/Error.h"
#include "expr/Value.h"
#include "stream/Stream.h"
#include "texts/StringProcessor.h"

namespace quill {

// The error of a script line: "error at line(%d): %s". The line and the problem are kept apart
// too, for a checker that shows them beside the script's name.
class PatchScriptError : public Error {
public:
    PatchScriptError(int line, const std::string& problem);
    int line() const { return line_; }
    const std::string& problem() const { return problem_; }

private:
    int line_;
    std::string problem_;
};

// Where a record or a character mapping comes from: the script (counted from 0 in the order
// the scripts were parsed) and its line (from 1).
struct ScriptOrigin {
    int script = 0;
    int line = 0;
};

// A character directive as a script gave it, for the checks of what the scripts mean.
struct CharacterMapping {
    std::string argument;  // the directive's first argument as written (one character, if right)
    char32_t character = 0;
    std::int64_t code = 0;      // the game's byte for the character
    bool glyph = false;         // #map_and_put_glyph: a glyph written into the font's table
    std::uint64_t address = 0;  // where that glyph is written
    ScriptOrigin origin;
};

class Patcher {
public:
    Patcher() = default;
    virtual ~Patcher() = default;
    Patcher(const Patcher&) = delete;
    Patcher& operator=(const Patcher&) = delete;

    // Reads "patch_displace" (keeping the previous displacement when that fails) and applies
    // every record in order. The first failing record ends the patching.
    virtual void apply(Stream& exe);
    // The resolver of the scripts' names: a definition's fresh value, else a variable's own
    // object, else null.
    virtual ValuePtr lookup(const std::string& name);
    virtual ValuePtr evaluate(std::string_view text);
    // The text through the processor's mapping (unchanged without a processor).
    virtual std::string process(std::string_view text) const;
    virtual void set(const std::string& name, std::string_view text);
    // Reads a script to its end; the first error throws PatchScriptError. What the lines before
    // it did stays done. The script is UTF-8 (a line that is not fails), with or without a byte
    // order mark.
    virtual void parse(Stream& script);
    // Reads a script to its end as a checker does: an error of a line goes to `onError` and the
    // reading goes on with the next line, so that one mistake does not hide what the rest of the
    // script does. An error that only follows from an earlier one (a name whose #set failed) is
    // not reported again.
    void parseAll(Stream& script, const std::function<void(const PatchScriptError&)>& onError);

    // The processor that learns the character mappings; not owned, may be null.
    void setProcessor(StringProcessor* processor) { processor_ = processor; }
    StringProcessor* processor() const { return processor_; }

    // The records in the order the scripts made them.
    const std::vector<std::unique_ptr<IPatch>>& patches() const { return patches_; }
    // The script line of each record, in the same order.
    const std::vector<ScriptOrigin>& origins() const { return origins_; }
    // Every #map and #map_and_put_glyph, in order.
    const std::vector<CharacterMapping>& mappings() const { return mappings_; }
    // The #set line that last gave a variable its value, or null.
    const ScriptOrigin* setOrigin(const std::string& name) const
    {
        auto it = setOrigins_.find(name);
        return it == setOrigins_.end() ? nullptr : &it->second;
    }
    // How many scripts were parsed (the next one gets this number in its origins).
    int scriptsParsed() const { return scripts_; }
    std::int64_t displace() const { return displace_; }
    const std::map<std::string, std::string>& defines() const { return defines_; }
    const std::map<std::string, ValuePtr>& variables() const { return variables_; }

    // How deeply definitions may expand inside one another, and how many expansions one
    // evaluation may make, before it fails: a definition that refers to itself would otherwise
    // recurse without end, and a chain of doubling definitions would never finish.
    static constexpr int kMaxDefinitionDepth = 64;
    static constexpr int kMaxExpansions = 100000;

private:
    struct ReadingState {
        std::uint64_t address = 0;
        std::vector<std::uint64_t> addresses;
        bool inBlockComment = false;
    };

    void parseLine(ReadingState& state, std::string line);
    void parseDirective(ReadingState& state, const std::string& line);
    void parseValueLine(ReadingState& state, const std::string& line);
    void mapCharacter(const std::string& character, const std::string& expression, bool putGlyph, ReadingState& state);
    // The values of the comma-separated expressions of `text`, each stripped of white space at
    // both ends and evaluated in order. With a `count`, the text is cut into at most that many
    // expressions (the last keeps any further commas), and fewer fail with `missing` before
    // any is evaluated.
    std::vector<ValuePtr> evaluateList(std::string_view text, std::size_t count = 0, std::string_view missing = {});

    void add(std::unique_ptr<IPatch> record);
    void parseScript(Stream& script, const std::function<void(const PatchScriptError&)>* onError);

    std::vector<std::unique_ptr<IPatch>> patches_;
    std::vector<ScriptOrigin> origins_;
    std::vector<CharacterMapping> mappings_;
    std::map<std::string, ScriptOrigin> setOrigins_;
    int scripts_ = 0;
    int line_ = 0;
    // Names whose #set failed while checking, and whether the line being read asked for one.
    std::set<std::string> failedNames_;
    bool askedFailedName_ = false;
    std::int64_t displace_ = 0;
    std::map<std::string, std::string> defines_;
    std::map<std::string, ValuePtr> variables_;
    StringProcessor* processor_ = nullptr;
    int definitionDepth_ = 0;
    int expansions_ = 0;
};

}  // namespace quill
