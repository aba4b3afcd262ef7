// The inverse of the assembler: a compiled script back to source lines that assemble to the
// very same bytes. Translators use it to turn the game's own scripts into editable sources.
//
// Every instruction becomes one line: its mnemonic (or hexadecimal alias), then its operands as
// the signature reads them: numbers in decimal (two-byte operands signed), flags as "$n",
// operators by their symbol, strings and texts as quoted literals, jump offsets as the name of
// a label ("label_XXXX", XXXX the hexadecimal offset of its target) that is defined where the
// target instruction starts. Input that no source could produce (unknown opcodes, a script that
// ends inside an instruction, a jump into the middle of an instruction, a text without its
// closing 20 0A, a text that begins with "$", which a source can only give as a translation id)
// is refused with the offset of the offending instruction.
#pragma once

#include <string>

#include "base/Bytes.h"

namespace quill {

class Disassembler {
public:
    // The source of the compiled script, lines ending in LF.
    static std::string disassemble(ByteSpan script);

    // A byte string as a source argument that the assembler reads back as exactly those bytes.
    static std::string quote(std::string_view bytes);
};

}  // namespace quill
