// The instruction set of the game's event scripts: 72 opcodes, each with a parameter signature
// and most with a mnemonic, plus the two operator lists that the J and O operands index.
//
// A signature is a string of operand letters, read left to right, one source argument each:
//   K  1 byte, also becomes the line's key    1  1 byte       2  2 bytes, signed or not
//   F  2 bytes, written "$<number>" (a flag)  J  1 byte, comparison operator index
//   O  1 byte, assignment operator index       S  u16 length + bytes
//   T  u16 length+2, bytes, 20 0A             A  2 bytes, signed offset to a label
// and of groups "[c:sub]" whose letters are only present when the condition c holds for the key
// read so far (255 before any K). A condition is digits, optionally after one of "=", "!", "<".
// The tables are built on first use and never change afterwards, so the assembler and the
// disassembler of any thread can read them without locks once built.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace quill {

// One step of a parsed signature: an operand letter, or a group of letters behind a condition.
struct SignatureItem {
    char letter = 0;       // operand letter; 0 for a group
    char condition = '=';  // '=', '!' or '<' (groups only)
    std::string digits;    // the condition's values, one digit each (groups only)
    std::string letters;   // the group's operand letters (groups only)

    // Whether a group's condition holds for the key.
    bool holds(std::uint8_t key) const;
};

struct OpcodeInfo {
    int opcode = -1;
    std::string mnemonic;  // empty for opcodes that are written in hexadecimal only
    std::string signature;
    std::vector<SignatureItem> items;
};

class OpcodeTable {
public:
    static const OpcodeTable& instance();

    // The opcode of a mnemonic or two-digit hexadecimal alias, ignoring letter case.
    std::optional<int> lookup(std::string_view name) const;
    // Null for a byte that is not an opcode.
    const OpcodeInfo* info(int opcode) const;
    // The name a disassembly writes: the mnemonic, or the hexadecimal alias.
    std::string displayName(int opcode) const;
    std::size_t opcodeCount() const { return count_; }
    const std::unordered_map<std::string, int>& mnemonics() const { return mnemonics_; }

    static const std::array<std::string_view, 6>& comparisonOperators();
    static const std::array<std::string_view, 8>& assignmentOperators();

private:
    OpcodeTable();
    void add(int opcode, std::string_view mnemonic, std::string_view signature);
    void addMnemonic(const std::string& name, int opcode);

    std::array<OpcodeInfo, 256> opcodes_;
    std::unordered_map<std::string, int> mnemonics_;
    std::size_t count_ = 0;
};

}  // namespace quill
