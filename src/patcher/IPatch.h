// The patch records that the patch scripts create: each one writes a few bytes into the game's
// executable (a little-endian MIPS program held in a Stream) when the Patcher applies it.
// Records keep script addresses; the file offset is the script address plus the Patcher's
// displacement, which the Patcher hands to apply().
#pragma once

#include <cstdint>
#include <vector>

#include "stream/Stream.h"

namespace quill {

enum class PatchKind {
    Int,                   // "u2", "u4" and glyphs: int_patch
    Float,                 // "f4": float_patch
    LuiOriFloat,           // "F4" with one address: LUI_ORI_float_patch
    LuiFloat,              // "F2": LUI_float_patch
    LuiOriFloatSeparated,  // "F4" with two addresses: LUI_ORI_float_patch_separated
    Load,                  // "#patch": load_patch
};

// One stretch of the executable that a record reads or writes, at a script address.
struct PatchSite {
    enum class Role {
        Data,          // plain bytes, written whole
        LuiOriPair,    // a LUI followed by the instruction that adds the lower half; only the
                       // two 16-bit immediates are written
        LuiImmediate,  // a LUI whose 16-bit immediate is written
        LuiWord,       // a LUI instruction, written whole
        OriWord,       // an ORI instruction, written whole
        OffsetWord,    // an instruction with a signed 16-bit offset, read and rewritten
        UpperLui,      // the LUI whose upper half an OffsetWord builds on; only read
    };
    std::uint32_t address = 0;
    std::uint32_t size = 0;
    Role role = Role::Data;
};

class IPatch {
public:
    virtual ~IPatch() = default;

    virtual void apply(Stream& exe, std::int64_t displace) const = 0;

    virtual PatchKind kind() const = 0;
    // Every stretch of the executable the record touches, first the one it is known by.
    virtual std::vector<PatchSite> sites() const = 0;
    std::uint32_t address() const { return sites().front().address; }
    std::uint32_t byteSize() const { return sites().front().size; }

protected:
    // Fails before anything is written when a site would lie outside the executable: writing
    // there would silently grow the file (or seek before its start) instead of patching the
    // program.
    void checkSites(Stream& exe, std::int64_t displace) const;
};

// The file offset of `size` bytes at a script address, or the failure
// "Patch at %08X (%d bytes at file offset %d) lies outside the executable (%d bytes)".
std::uint64_t patchOffset(Stream& exe, std::uint32_t address, std::uint32_t size, std::int64_t displace);

}  // namespace quill
