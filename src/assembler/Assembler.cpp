/*
 * Turns a script's source text into its binary form, line by line, in one pass plus a final
 * patching step. Each instruction line becomes an opcode byte followed by the operands that the
 * opcode table's signature lists, while label lines only record a position. Jump operands are
 * written as placeholders and noted as fixups, because their labels may come later in the source.
 * The order is begin, one assembleLine per source line, then finish, which fills in the jumps and
 * the length; assemble runs the whole sequence. Positions count from where begin found the stream,
 * so a script need not start at the stream's beginning.
 */
#include "Assembler.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <limits>

#include <fmt/printf.h>

#include "OpcodeTable.h"
#include "base/Error.h"
#include "platform/Diagnostics.h"
#include "sstring/sstring.h"

namespace quill {

namespace {

// A length field of 16 bits cannot describe a longer text; writing it cut would make the game
// read garbage as the next instruction, so such a text is refused.
constexpr std::size_t kMaxField = 0xFFFF;

}  // namespace

// Working state of a single instruction line, made anew for each one so that a key or argument
// index never carries over to the next instruction.
struct Assembler::LineState {
    std::string line;  // the stripped source line
    std::vector<std::string> args;
    std::size_t argIndex = 0;
    // Stays 255 until a 'K' operand is read, so a conditional group placed before one is tested
    // against 255.
    std::uint8_t key = 255;
    std::vector<std::uint64_t> patches;  // fixup positions created by this line
};

// Reports without stopping: the text goes to the callback if one is set, otherwise to the general
// diagnostic output. Errors that must end the assembly go through fail instead.
void Assembler::message(const std::string& text) const
{
    if (diagnostics_) return diagnostics_(text);
    diagnostic(text);
}

int Assembler::opcodeOf(const std::string& name) const
{
    auto opcode = OpcodeTable::instance().lookup(name);
    if (!opcode) fail(fmt::sprintf("Unknown instruction '%s'", name));
    return *opcode;
}

// Resets what an earlier script left behind and writes the 8-byte header. Its length field is 0
// until finish overwrites it at offset 4, so the first instruction lies at offset 8.
void Assembler::begin(Stream& out)
{
    labels_.clear();
    fixups_.clear();
    output_ = &out;
    start_ = out.position();
    lineNo_ = 0;
    static constexpr std::uint8_t kMagic[4] = {'O', 'B', 'J', 0};
    out.write(kMagic);
    out.writeU32(0);
}

std::uint64_t Assembler::here() const
{
    return output_->position() - start_;
}

std::string Assembler::where() const
{
    return fmt::sprintf("line %d", lineNo_);
}

// Resolves the jumps only now, when every label is known, which is what lets a jump name a label
// further down.
void Assembler::finish()
{
    check(output_ != nullptr, "Can't write");
    // The script is complete either way: the stream belongs to the caller and may be gone by the
    // time anything else is assembled, so it is forgotten here.
    struct Forget {
        // A reference to the member itself, so the destructor clears output_ also when one of the
        // checks below throws.
        Stream*& output;
        ~Forget() { output = nullptr; }
    } forget{output_};
    // Taken before any seek: here() follows the stream position, which the patching moves.
    std::uint64_t end = here();
    for (const auto& [position, patch] : fixups_) {
        auto label = labels_.find(patch.label);
        if (label == labels_.end()) fail(fmt::sprintf("Undefined label '%s' at line %d", patch.label, patch.line));
        // With an opcode at 8 and its only operand, a jump, at 9, the base is 11: a label at 20
        // gives 9, and a label at 8 gives -3, stored as 0xFFFD.
        std::int64_t offset = std::int64_t(label->second) - std::int64_t(patch.base);
        // The game reads the offset as a signed 16-bit number; a distance it cannot hold would
        // silently become a jump to some other place in the script.
        if (offset < std::numeric_limits<std::int16_t>::min() || offset > std::numeric_limits<std::int16_t>::max())
            fail(fmt::sprintf("Label '%s' is too far for a jump (%d bytes) at line %d", patch.label, offset,
                              patch.line));
        output_->seek(std::int64_t(start_ + position));
        output_->writeU16(std::uint16_t(offset));
    }
    // The length is the script's own size; the header's position is where begin() wrote it.
    check(end <= std::numeric_limits<std::uint32_t>::max(), "Script too large");
    output_->seek(std::int64_t(start_ + 4));
    output_->writeU32(std::uint32_t(end));
    // Leaves the stream just behind the script rather than inside its header.
    output_->seek(std::int64_t(start_ + end));
}

void Assembler::assemble(Stream& source, Stream& out)
{
    begin(out);
    try {
        std::string line;
        for (bool first = true; source.readLine(line); first = false) {
            // A byte order mark (Windows editors write one) is no part of the first line.
            if (first && startsWith(line, kUtf8ByteOrderMark)) line.erase(0, kUtf8ByteOrderMark.size());
            assembleLine(line);
        }
    } catch (...) {
        // The output is left as far as it got; only the reference to it is dropped.
        output_ = nullptr;
        throw;
    }
    // Outside the try block because finish drops the reference to the output by itself, even when
    // it fails.
    finish();
}

// Splits at commas outside quotes and drops whitespace outside quotes, even within a word. Quotes
// vanish and their content joins the text around them: 1, "a, b" gives 1 and a, b. An empty text
// gives one empty argument, not none.
std::vector<std::string> Assembler::splitArguments(const std::string& text)
{
    std::vector<std::string> args;
    std::string current;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == ',') {
            args.push_back(std::move(current));
            current.clear();
        } else if (c == '"' || c == '\'') {
            // A quoted part runs to the next unescaped quote of the same kind, or to the end.
            std::string content;
            std::size_t j = i + 1;
            for (; j < text.size() && text[j] != c; ++j) {
                // Copies the backslash together with the character after it, so an escaped quote
                // does not end the part; unescape resolves the pair afterwards.
                if (text[j] == '\\' && j + 1 < text.size()) content.push_back(text[j++]);
                content.push_back(text[j]);
            }
            current += unescape(content);
            // Rests on the closing quote, which the loop's increment then skips; with no closing
            // quote it equals the size and ends the loop.
            i = j;
        } else if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v') {
            continue;
        } else {
            current.push_back(c);
        }
    }
    args.push_back(std::move(current));
    return args;
}

void Assembler::assembleLine(const std::string& rawLine)
{
    check(output_ != nullptr, "Can't write");
    // Counted before blank lines are skipped, so that reported numbers match the source.
    ++lineNo_;
    std::string line = strip(rawLine);
    if (line.empty()) return;
    if (line[0] == ':') {
        // A label takes the position of the next instruction and writes nothing. If a name is
        // defined twice, the later position replaces the earlier.
        labels_[strip(std::string_view(line).substr(1))] = here();
        return;
    }

    std::size_t space = line.find(' ');
    std::string name = line.substr(0, space);
    std::string argText = space == std::string::npos ? std::string() : strip(std::string_view(line).substr(space + 1));
    auto opcode = OpcodeTable::instance().lookup(name);
    if (!opcode) fail(fmt::sprintf("Unknown instruction '%s' at %s", name, where()));
    const OpcodeInfo& info = *OpcodeTable::instance().info(*opcode);

    LineState state;
    state.line = line;
    state.args = splitArguments(argText);
    output_->writeU8(std::uint8_t(*opcode));
    // An item with its own letter is always written; a group of letters only if it holds the key
    // read so far on this line.
    for (const SignatureItem& item : info.items) {
        if (item.letter)
            writeOperand(state, item.letter);
        else if (item.holds(state.key))
            processLetters(state, item.letters);
    }
    // Jumps are measured from the end of their own instruction, which is known only once all its
    // operands are written.
    std::uint64_t end = here();
    for (std::uint64_t position : state.patches) fixups_[position].base = end;
}

void Assembler::processLetters(LineState& state, const std::string& letters)
{
    for (char letter : letters) writeOperand(state, letter);
}

// The text is the part to convert and arg the operand as written, for the message; they differ for
// flags, whose '$' is cut off first.
std::int32_t Assembler::number(const LineState& state, std::string_view text, const std::string& arg) const
{
    // A 32-bit signed decimal with an optional sign and nothing else; anything else is reported
    // and becomes 0 so that one bad number does not stop the whole script.
    std::string_view digits = text;
    // from_chars takes a minus sign but no plus, so the plus is removed here and "+-5" has to be
    // refused separately.
    bool plus = !digits.empty() && digits[0] == '+';
    if (plus) digits.remove_prefix(1);
    std::int32_t value = 0;
    bool ok = !digits.empty() && !(plus && digits[0] == '-');
    if (ok) {
        auto [ptr, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
        ok = ec == std::errc() && ptr == digits.data() + digits.size();
    }
    if (!ok) {
        message(fmt::sprintf("Failing to convert: %s (%s)", state.line, arg));
        return 0;
    }
    return value;
}

// Fails on the first byte outside ASCII, naming the whole character if it decodes as UTF-8 and the
// bare byte otherwise.
void Assembler::requireAscii(const std::string& literal) const
{
    auto at = std::find_if(literal.begin(), literal.end(), [](char c) { return std::uint8_t(c) >= 0x80; });
    if (at == literal.end()) return;
    std::size_t pos = std::size_t(at - literal.begin());
    std::string what;
    try {
        std::size_t end = pos;
        char32_t c = decodeUtf8(literal, end);
        what = fmt::sprintf("'%s' (U+%04X)", literal.substr(pos, end - pos), std::uint32_t(c));
    } catch (const Error&) {
        what = fmt::sprintf("the byte 0x%02X", std::uint8_t(*at));
    }
    fail(
        fmt::sprintf("The literal text \"%s\" holds %s, which reaches the game unmapped and shows as garbage: a "
                     "literal text is ASCII only; put the text into the table and write its id as $id (at %s)",
                     literal, what, where()));
}

// Consumes exactly one argument per letter, in signature order, and writes it at the stream's
// current position.
void Assembler::writeOperand(LineState& state, char letter)
{
    if (state.argIndex >= state.args.size()) {
        message(fmt::sprintf("failing reading param(%d) at (%s)", state.argIndex, state.line));
        fail(fmt::sprintf("Missing parameter %d at %s", state.argIndex, where()));
    }
    const std::string& arg = state.args[state.argIndex++];
    Stream& out = *output_;
    switch (letter) {
        case 'K': {
            // The cast keeps the low 8 bits, so -1 becomes 255 and 300 becomes 44. The key is kept
            // as well as written, since later groups of this line depend on it.
            state.key = std::uint8_t(number(state, arg, arg));
            out.writeU8(state.key);
            break;
        }
        case '1':
            out.writeU8(std::uint8_t(number(state, arg, arg)));
            break;
        case '2':
            out.writeU16(std::uint16_t(number(state, arg, arg)));
            break;
        case 'F': {
            if (arg.empty() || arg[0] != '$')
                fail(fmt::sprintf("Flag operand '%s' must start with '$' at %s", arg, where()));
            out.writeU16(std::uint16_t(number(state, std::string_view(arg).substr(1), arg)));
            break;
        }
        case 'J':
        case 'O': {
            bool comparison = letter == 'J';
            std::size_t index = 0;
            bool found = false;
            if (comparison) {
                const auto& ops = OpcodeTable::comparisonOperators();
                for (; index < ops.size() && !found; ++index) found = ops[index] == arg;
            } else {
                const auto& ops = OpcodeTable::assignmentOperators();
                for (; index < ops.size() && !found; ++index) found = ops[index] == arg;
            }
            if (!found)
                fail(fmt::sprintf("Unknown %s operator '%s' at %s", comparison ? "comparison" : "assignment", arg,
                                  where()));
            // The search loop steps once more after a match, hence the minus one: a match in the
            // first slot leaves index at 1 and writes 0.
            out.writeU8(std::uint8_t(index - 1));
            break;
        }
        case 'S': {
            if (arg.size() > kMaxField) fail(fmt::sprintf("String of %d bytes is too long at %s", arg.size(), where()));
            out.writeU16(std::uint16_t(arg.size()));
            out.writeText(arg);
            break;
        }
        case 'T': {
            // An id the table lacks is reported, and the argument is then written as it stands,
            // '$' included.
            std::string text = arg;
            if (!arg.empty() && arg[0] == '$') {
                std::string id = arg.substr(1);
                if (translate_ && translate_->has(id)) {
                    text = translate_->get(id);
                    std::erase(text, '\r');
                } else {
                    message(fmt::sprintf("Can't map '%s'", id));
                }
            } else if (asciiLiterals_) {
                requireAscii(arg);
            }
            if (text.size() + 2 > kMaxField)
                fail(fmt::sprintf("Text of %d bytes is too long at %s", text.size(), where()));
            // The length counts the two closing bytes: "Hi" is stored as length 4, the two
            // letters, 0x20 and 0x0A.
            out.writeU16(std::uint16_t(text.size() + 2));
            out.writeText(text);
            static constexpr std::uint8_t kTextEnd[2] = {0x20, 0x0A};
            out.write(kTextEnd);
            break;
        }
        case 'A': {
            std::uint64_t position = here();
            // The base stays 0 until assembleLine reaches the end of the line and sets it through
            // state.patches; finish later overwrites the 0xFFFF.
            fixups_[position] = Patch{arg, 0, lineNo_};
            state.patches.push_back(position);
            out.writeU16(0xFFFF);
            break;
        }
        default:
            fail("Unknown operand letter");
    }
}

}  // namespace quill
