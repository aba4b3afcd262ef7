// The assembler of the game's event scripts: text sources, one instruction per line, become the
// compiled form the game loads.
//
// Compiled script (little-endian):
//   0  4  "OBJ\0"
//   4  4  total length in bytes, header included
//   8  .. instructions: opcode byte + operands as the opcode's signature lays them out
// Label positions are offsets in this output (the first instruction is at 8). A jump operand
// holds the label's position minus the position just after the end of its own instruction.
//
// Source lines: ":name" defines a label; "MNEMONIC arg, arg, ..." is an instruction (see
// OpcodeTable.h for the operand letters). A text operand "$id" is replaced by the translation of
// id; quoted parts of an argument keep commas and spaces and have \n, \r and \t unescaped.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "stream/Stream.h"
#include "texts/Translate.h"

namespace quill {

// One 16-bit label reference waiting for the end of the script.
struct Patch {
    std::string label;
    std::uint64_t base = 0;  // the offset is measured from here: the end of the instruction
    std::uint64_t line = 0;  // source line of the reference, for messages
};

class Assembler {
public:
    Assembler() = default;
    virtual ~Assembler() = default;
    Assembler(const Assembler&) = delete;
    Assembler& operator=(const Assembler&) = delete;

    // The opcode of a mnemonic or two-digit hexadecimal alias, whatever its letter case.
    virtual int opcodeOf(const std::string& name) const;
    // Starts a script: forgets the labels of the previous one and writes the header.
    virtual void begin(Stream& out);
    // Fills in every label reference and the length field.
    virtual void finish();
    // begin, every line of source, finish. The streams stay open and belong to the caller.
    virtual void assemble(Stream& source, Stream& out);
    virtual void assembleLine(const std::string& line);

    // The table that "$id" texts are looked up in; null behaves as an empty table.
    void setTranslate(const Translate* translate) { translate_ = translate; }
    const Translate* translate() const { return translate_; }

    const std::map<std::string, std::uint64_t>& labels() const { return labels_; }

    // Whether a literal text (a "T" operand without "$") must be ASCII, as the build and the
    // checker want: the game's font knows only ASCII and the codes of the language's mapped
    // characters, and a literal reaches the game as its bytes, unmapped, so "Grüß" would show as
    // garbage. Off by default, so that any compiled script disassembles to a source that
    // assembles back to it.
    void setAsciiLiterals(bool on) { asciiLiterals_ = on; }

    // Where the diagnostic lines go ("Can't map '%s'", "Failing to convert: %s (%s)", ...): to the
    // process's diagnostic sink unless a receiver is set (a checker that reports them beside the
    // file).
    void setDiagnostics(std::function<void(const std::string&)> receiver) { diagnostics_ = std::move(receiver); }

    // Splits an instruction's argument text as the assembler does: commas separate, whitespace
    // outside quotes is dropped, quoted parts are unescaped. Public for the tests and tools.
    static std::vector<std::string> splitArguments(const std::string& text);

private:
    struct LineState;

    void processLetters(LineState& state, const std::string& letters);
    void writeOperand(LineState& state, char letter);
    void requireAscii(const std::string& literal) const;
    std::int32_t number(const LineState& state, std::string_view text, const std::string& arg) const;
    std::uint64_t here() const;
    std::string where() const;
    void message(const std::string& text) const;

    std::map<std::string, std::uint64_t> labels_;
    std::map<std::uint64_t, Patch> fixups_;
    Stream* output_ = nullptr;
    std::uint64_t start_ = 0;   // output position of the header
    std::uint64_t lineNo_ = 0;  // lines seen since begin
    const Translate* translate_ = nullptr;
    std::function<void(const std::string&)> diagnostics_;
    bool asciiLiterals_ = false;
};

}  // namespace quill
