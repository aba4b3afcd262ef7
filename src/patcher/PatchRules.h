// What the patch scripts mean, checked before any record is applied: a script that parses can
// still write a broken game (a glyph outside the font's table, a character drawn at the code of
// another, a record over the executable's header). The build refuses such scripts and quill
// check reports them, both at the script's line.
//
// The rules read these names of exe/pre.txt: "patch_displace", "glyph_base" (the font's first
// free code), "glyph_addr_base" (the glyph table, one UTF-16 unit per code) and "lang_id_last"
// (the last text language the game knows; "lang_id" must be one of 0 to it). A rule whose names
// are not defined is not checked.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "Patcher.h"
#include "base/Bytes.h"

namespace quill {

// Where the game's executable (an ELF file) keeps what the processor loads.
struct ExecutableLayout {
    std::uint64_t headerEnd = 0;  // the ELF header and its program headers: file offsets [0, headerEnd)
    std::vector<std::pair<std::uint64_t, std::uint64_t>> loaded;  // file ranges [begin, end) of the loaded segments
};

// The layout of a 32-bit little-endian ELF executable; fails with "no ELF executable: %s" (what
// is wrong with it) otherwise.
ExecutableLayout readExecutableLayout(ByteSpan exe);

struct ScriptProblem {
    ScriptOrigin origin;
    std::string text;
};

// The problems of the scripts read into `patcher`, in the order of their lines. The records are
// checked against `exe` when it is given (a checker without the game's disc has none).
std::vector<ScriptProblem> checkScriptMeaning(Patcher& patcher, const ExecutableLayout* exe);

}  // namespace quill
