#include "Disassembler.h"

#include <optional>
#include <set>
#include <span>
#include <string_view>
#include <vector>

#include <fmt/format.h>
#include <fmt/printf.h>

#include "OpcodeTable.h"
#include "base/Error.h"

namespace quill {

namespace {

constexpr std::size_t kHeaderSize = 8;

struct Instruction {
    std::uint64_t start = 0;
    std::uint64_t end = 0;
    int opcode = 0;
    std::vector<std::string> operands;      // rendered, except for jumps
    std::vector<std::size_t> jumpOperands;  // indices into operands that hold jumps
    std::vector<std::int16_t> jumpOffsets;
};

// Reads one instruction's operands with every access checked against the end of the script, so
// that a cut or corrupt script is reported instead of read past its end.
class Reader {
public:
    Reader(ByteSpan script, std::uint64_t start) : script_(script), start_(start), pos_(start + 1) {}

    std::uint64_t position() const { return pos_; }

    const std::uint8_t* take(std::uint64_t count)
    {
        if (count > script_.size() || pos_ > script_.size() - count)
            fail(fmt::sprintf("Script ends inside the instruction at offset 0x%X", start_));
        const std::uint8_t* p = script_.data() + pos_;
        pos_ += count;
        return p;
    }
    std::uint8_t u8() { return *take(1); }
    std::uint16_t u16() { return le16(take(2)); }

    [[noreturn]] void error(const std::string& what) const
    {
        fail(fmt::sprintf("%s in the instruction at offset 0x%X", what, start_));
    }

private:
    ByteSpan script_;
    std::uint64_t start_;
    std::uint64_t pos_;
};

// An operator byte: its index in one of the opcode table's lists of operators (`kind` names
// the list in the message).
std::string_view operatorAt(Reader& in, std::span<const std::string_view> ops, const char* kind)
{
    std::uint8_t index = in.u8();
    if (index >= ops.size()) in.error(fmt::sprintf("Unknown %s operator %d", kind, index));
    return ops[index];
}

void readOperand(Reader& in, char letter, std::uint8_t& key, Instruction& ins)
{
    switch (letter) {
        case 'K':
            key = in.u8();
            ins.operands.push_back(std::to_string(key));
            break;
        case '1':
            ins.operands.push_back(std::to_string(in.u8()));
            break;
        case '2':
            ins.operands.push_back(std::to_string(std::int16_t(in.u16())));
            break;
        case 'F':
            ins.operands.push_back("$" + std::to_string(in.u16()));
            break;
        case 'J':
            ins.operands.emplace_back(operatorAt(in, OpcodeTable::comparisonOperators(), "comparison"));
            break;
        case 'O':
            ins.operands.emplace_back(operatorAt(in, OpcodeTable::assignmentOperators(), "assignment"));
            break;
        case 'S': {
            std::uint16_t length = in.u16();
            const std::uint8_t* p = in.take(length);
            ins.operands.push_back(Disassembler::quote(std::string_view(reinterpret_cast<const char*>(p), length)));
            break;
        }
        case 'T': {
            // The length counts the text and the two closing bytes 20 0A that the assembler adds;
            // anything else could not be written back from a source.
            std::uint16_t length = in.u16();
            if (length < 2) in.error(fmt::sprintf("Text length %d too small", length));
            const std::uint8_t* p = in.take(std::uint64_t(length) - 2);
            const std::uint8_t* end = in.take(2);
            if (end[0] != 0x20 || end[1] != 0x0A) in.error("Text without its closing 20 0A");
            // The assembler takes any text argument that begins with "$" for a translation id,
            // however it is quoted, so no source can hold such a text as it is: it would assemble to
            // the table's text for that id.
            if (length > 2 && p[0] == '$')
                fail(
                    fmt::sprintf("Text beginning with '$' in the instruction %s at offset 0x%X: a source would "
                                 "read it as a translation id",
                                 OpcodeTable::instance().displayName(ins.opcode), ins.start));
            ins.operands.push_back(Disassembler::quote(std::string_view(reinterpret_cast<const char*>(p), length - 2)));
            break;
        }
        case 'A':
            ins.jumpOperands.push_back(ins.operands.size());
            ins.jumpOffsets.push_back(std::int16_t(in.u16()));
            ins.operands.emplace_back();
            break;
        default:
            fail("Unknown operand letter");
    }
}

std::string labelName(std::uint64_t target)
{
    return fmt::format("label_{:04X}", target);
}

}  // namespace

std::string Disassembler::quote(std::string_view bytes)
{
    // Double-quoted parts carry everything but the two characters that the quoting itself
    // cannot hold as one byte: a double quote goes in a single-quoted part of its own, and a
    // backslash stands outside the quotes, where it is taken as it is (inside quotes it would
    // escape the next character, and "\n" there would become a line feed).
    std::string out;
    bool open = false;
    for (char c : bytes) {
        if (c == '\\' || c == '"') {
            if (open) out += '"';
            open = false;
            out += c == '\\' ? std::string("\\") : std::string("'\"'");
            continue;
        }
        if (!open) out += '"';
        open = true;
        switch (c) {
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                out += c;
                break;
        }
    }
    if (open) out += '"';
    if (out.empty()) out = "\"\"";
    return out;
}

std::string Disassembler::disassemble(ByteSpan script)
{
    if (script.size() < kHeaderSize) fail(fmt::sprintf("Script too short for its header (%d bytes)", script.size()));
    if (script[0] != 'O' || script[1] != 'B' || script[2] != 'J' || script[3] != 0)
        fail("Not a compiled script (no OBJ header)");
    // The length field is rewritten by the assembler from the real size; a script whose field
    // disagrees is cut short or carries something after its end, and cannot come back as it is.
    std::uint32_t length = le32(script.data() + 4);
    if (length != script.size())
        fail(fmt::sprintf("Script length field %d does not match its size %d", length, script.size()));

    const OpcodeTable& table = OpcodeTable::instance();
    std::vector<Instruction> instructions;
    std::set<std::uint64_t> starts;
    std::uint64_t pos = kHeaderSize;
    while (pos < script.size()) {
        Instruction ins;
        ins.start = pos;
        ins.opcode = script[pos];
        const OpcodeInfo* info = table.info(ins.opcode);
        if (!info) fail(fmt::sprintf("Unknown opcode 0x%02X at offset 0x%X", ins.opcode, pos));
        Reader in(script, pos);
        std::uint8_t key = 255;
        for (const SignatureItem& item : info->items) {
            if (item.letter)
                readOperand(in, item.letter, key, ins);
            else if (item.holds(key))
                for (char letter : item.letters) readOperand(in, letter, key, ins);
        }
        ins.end = in.position();
        starts.insert(ins.start);
        pos = ins.end;
        instructions.push_back(std::move(ins));
    }
    starts.insert(script.size());

    // Jump targets become labels; a label can only stand between two instructions.
    std::set<std::uint64_t> targets;
    for (Instruction& ins : instructions) {
        for (std::size_t j = 0; j < ins.jumpOffsets.size(); ++j) {
            std::int64_t target = std::int64_t(ins.end) + ins.jumpOffsets[j];
            if (target < std::int64_t(kHeaderSize) || target > std::int64_t(script.size()))
                fail(fmt::sprintf("Jump outside the script in the instruction at offset 0x%X", ins.start));
            if (!starts.count(std::uint64_t(target)))
                fail(fmt::sprintf("Jump into the middle of the instruction at 0x%X in the instruction at offset 0x%X",
                                  target, ins.start));
            targets.insert(std::uint64_t(target));
            ins.operands[ins.jumpOperands[j]] = labelName(std::uint64_t(target));
        }
    }

    std::string out;
    for (const Instruction& ins : instructions) {
        if (targets.count(ins.start)) out += ":" + labelName(ins.start) + "\n";
        std::string name = table.displayName(ins.opcode);
        if (ins.operands.empty()) {
            out += "  " + name + "\n";
            continue;
        }
        out += fmt::format("  {:<14} ", name);
        for (std::size_t i = 0; i < ins.operands.size(); ++i) {
            if (i) out += ", ";
            out += ins.operands[i];
        }
        out += "\n";
    }
    if (targets.count(script.size())) out += ":" + labelName(script.size()) + "\n";
    return out;
}

}  // namespace quill
