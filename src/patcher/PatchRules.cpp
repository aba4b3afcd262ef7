/*
 * Looks for script lines that run without error but would give a wrong program, and reports each
 * with its place in the scripts. checkScriptMeaning runs the checks over a Patcher that already
 * holds the mappings, records and names of the scripts, and they append to one list that is sorted
 * at the end. The record check also needs the file ranges that readExecutableLayout takes from the
 * ELF headers. Bad script content becomes a problem in the list, while a malformed executable
 * makes the layout reader fail.
 */
#include "PatchRules.h"

#include <algorithm>
#include <map>
#include <optional>
#include <set>
#include <tuple>

#include <fmt/printf.h>

#include "base/Error.h"
#include "sstring/sstring.h"

namespace quill {

namespace {

constexpr std::uint32_t kLoadSegment = 1;  // PT_LOAD
constexpr std::int64_t kCodes = 0x100;     // the font has one glyph per one-byte code

// The integer value of a name of the scripts, or none when it is not defined or does not
// evaluate.
std::optional<std::int64_t> valueOf(Patcher& patcher, const std::string& name)
{
    // A name that is missing or fails to evaluate yields none, so the check that asked for it can
    // be skipped or use a default instead of ending the whole run.
    try {
        if (!patcher.lookup(name)) return std::nullopt;
        return patcher.evaluate(name)->integer();
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// Shows the code point beside the character, since look-alikes are hard to tell apart: é gives 'é'
// (U+00E9).
std::string characterText(char32_t c)
{
    std::string text;
    appendUtf8(text, c);
    return fmt::sprintf("'%s' (U+%04X)", text, std::uint32_t(c));
}

// Walks the mappings in order and remembers the first owner of each character and of each glyph
// code, so that a duplicate is reported at the later line and names the earlier one.
void checkMappings(Patcher& patcher, std::vector<ScriptProblem>& problems)
{
    const std::optional<std::int64_t> base = valueOf(patcher, "glyph_base");
    const std::optional<std::int64_t> table = valueOf(patcher, "glyph_addr_base");
    std::map<char32_t, const CharacterMapping*> characters;
    std::map<std::int64_t, const CharacterMapping*> glyphCodes;
    // One problem a line, and a glyph put in the wrong place once a script: every later glyph
    // of the script is out of place for the same reason (a missing "@ glyph_addr").
    std::set<int> misplaced;
    for (const CharacterMapping& m : patcher.mappings()) {
        bool reported = false;
        // Only the first problem of a mapping is kept, but the later checks still run, because
        // they also fill the maps and the misplaced set.
        auto problem = [&](const std::string& text) {
            if (!reported) problems.push_back({m.origin, text});
            reported = true;
        };
        const std::string shown = characterText(m.character);
        std::size_t end = 0;
        decodeUtf8(m.argument, end);
        // decodeUtf8 sets end just past the first character, so bytes left over mean that the
        // argument holds more.
        if (end < m.argument.size())
            problem(fmt::sprintf("'%s' is more than one character: a line maps one, and only %s would be mapped",
                                 m.argument, shown));
        if (m.character < 0x80)
            problem(fmt::sprintf("%s needs no glyph: the font has every ASCII character at its own code", shown));
        auto [first, added] = characters.emplace(m.character, &m);
        if (!added)
            problem(fmt::sprintf("%s is mapped at line %d already: each character gets one code", shown,
                                 first->second->origin.line));
        // Without a glyph there is no place to check, and without both base values there is
        // nothing to compare it with.
        if (!m.glyph || !base || !table) continue;
        // The codes and places of a script's glyphs count on from one another (glyph_cur++):
        // after the first that is wrong, the rest of the script's are wrong for the same reason.
        if (misplaced.count(m.origin.script)) continue;
        // The script is marked even when problem() drops the text because this line was reported
        // already.
        auto glyphProblem = [&](const std::string& text) {
            problem(text);
            misplaced.insert(m.origin.script);
        };
        if (m.code < *base || m.code >= kCodes)
            glyphProblem(
                fmt::sprintf("%s gets the code 0x%X, which is not one of the font's free codes (glyph_base "
                             "0x%X to 0x%X): it would draw over one of the game's own characters",
                             shown, m.code, *base, kCodes - 1));
        // A glyph's table entry takes two bytes. With a table at 0x1000 and a base of 0x80, the
        // free area runs from 0x1100 up to, but not including, 0x1200, and code 0x85 belongs at
        // 0x110A.
        const std::uint64_t areaBegin = std::uint64_t(*table + 2 * *base), areaEnd = std::uint64_t(*table + 2 * kCodes);
        const bool outside = m.address < areaBegin || m.address + 2 > areaEnd;
        // The place is compared with the code only when the code is in range; otherwise the code
        // itself is the problem reported above.
        const bool elsewhere = m.address != std::uint64_t(*table + 2 * m.code) && m.code >= *base && m.code < kCodes;
        if (outside || elsewhere) {
            if (outside)
                glyphProblem(
                    fmt::sprintf("the glyph of %s is written at 0x%X, outside the font's free glyphs (0x%X to "
                                 "0x%X): the script needs '@ glyph_addr' before its first glyph",
                                 shown, m.address, areaBegin, areaEnd - 1));
            else
                glyphProblem(
                    fmt::sprintf("the glyph of %s is written at the place of the code 0x%X, but the character "
                                 "gets the code 0x%X: the game would draw another character; give each glyph "
                                 "the next code with (glyph_cur++) after '#set glyph_cur glyph_base'",
                                 shown, (m.address - std::uint64_t(*table)) / 2, m.code));
        }
        auto [owner, fresh] = glyphCodes.emplace(m.code, &m);
        if (!fresh)
            glyphProblem(fmt::sprintf("the code 0x%X is %s's, at line %d, already: each glyph gets a code of its own",
                                      m.code, characterText(owner->second->character), owner->second->origin.line));
    }
}

// Stays silent unless lang_id_last has a value and a script line set lang_id, since a problem
// needs both a limit and a line to point at. The limit is inclusive: with a last number of 5, 5
// passes and 6 is reported.
void checkLanguageNumber(Patcher& patcher, std::vector<ScriptProblem>& problems)
{
    const std::optional<std::int64_t> last = valueOf(patcher, "lang_id_last");
    const ScriptOrigin* origin = patcher.setOrigin("lang_id");
    if (!last || !origin) return;
    const std::optional<std::int64_t> id = valueOf(patcher, "lang_id");
    if (!id || (*id >= 0 && *id <= *last)) return;
    problems.push_back({*origin, fmt::sprintf("lang_id is %d, which the game does not know: its text languages are "
                                              "the numbers 0 to %d (lang_id_last of exe/pre.txt)",
                                              *id, *last)});
}

void checkRecords(Patcher& patcher, const ExecutableLayout& exe, std::vector<ScriptProblem>& problems)
{
    // A displacement set by the scripts takes precedence over the one the Patcher holds.
    const std::int64_t displace = valueOf(patcher, "patch_displace").value_or(patcher.displace());
    for (std::size_t i = 0; i < patcher.patches().size(); ++i) {
        for (const PatchSite& site : patcher.patches()[i]->sites()) {
            // Signed 64-bit arithmetic keeps an address below a negative displacement negative
            // instead of wrapping it to a huge offset.
            const std::int64_t begin = std::int64_t(site.address) + displace;
            const std::int64_t end = begin + std::int64_t(site.size);
            std::string where;
            // The header test comes first because a loaded segment may itself cover the headers;
            // it also catches negative offsets. Past it, a site must fit whole inside one segment,
            // so one that straddles two is reported even if they touch.
            if (begin < std::int64_t(exe.headerEnd))
                where = fmt::sprintf("over the executable's ELF header (file offsets 0 to 0x%X)", exe.headerEnd - 1);
            else if (std::none_of(exe.loaded.begin(), exe.loaded.end(), [&](const auto& range) {
                         return begin >= std::int64_t(range.first) && end <= std::int64_t(range.second);
                     })) {
                where = "outside the executable's loaded segments (file offsets";
                for (const auto& [from, to] : exe.loaded) where += fmt::sprintf(" 0x%X to 0x%X", from, to - 1);
                where += exe.loaded.empty() ? " none)" : ")";
            }
            if (where.empty()) continue;
            // Origins and patches run in parallel, so index i gives the script line that made the
            // record.
            problems.push_back(
                {patcher.origins()[i], fmt::sprintf("the record at 0x%08X writes %d bytes at file offset 0x%X, %s",
                                                    site.address, site.size, begin < 0 ? 0 : begin, where)});
            // One bad site is enough: a record with several sites is reported once.
            break;
        }
    }
}

}  // namespace

// Returns file offsets, not memory addresses, as half-open ranges. Every size and offset is
// checked before the bytes behind it are read.
ExecutableLayout readExecutableLayout(ByteSpan exe)
{
    auto refuse = [](const std::string& why) { fail(fmt::sprintf("no ELF executable: %s", why)); };
    // A 32-bit ELF header is 52 bytes long, so this length check covers all the fixed offsets read
    // below.
    if (exe.size() < 52 || exe[0] != 0x7F || exe[1] != 'E' || exe[2] != 'L' || exe[3] != 'F')
        refuse("it does not begin with the ELF magic");
    if (exe[4] != 1 || exe[5] != 1) refuse("it is not a 32-bit little-endian ELF file");
    const std::uint64_t phoff = le32(&exe[28]);
    const std::uint64_t ehsize = le16(&exe[40]), phentsize = le16(&exe[42]), phnum = le16(&exe[44]);
    if (phnum == 0) refuse("it has no program headers");
    if (phentsize < 32) refuse(fmt::sprintf("its program headers are %d bytes long, fewer than 32", phentsize));
    // Testing phoff first keeps the subtraction from wrapping below zero.
    if (phoff > exe.size() || phnum * phentsize > exe.size() - phoff)
        refuse(fmt::sprintf("its %d program headers at offset %d lie beyond its %d bytes", phnum, phoff, exe.size()));
    ExecutableLayout layout;
    // The protected area reaches to the end of whichever comes later: with a 52-byte header and
    // two 32-byte entries at offset 52, it ends at 116.
    layout.headerEnd = std::max(ehsize, phoff + phnum * phentsize);
    for (std::uint64_t i = 0; i < phnum; ++i) {
        const std::uint8_t* ph = &exe[phoff + i * phentsize];
        if (le32(ph) != kLoadSegment) continue;
        // These are the segment's offset and size in the file; the size in memory can be larger,
        // but a patch can only change bytes the file holds.
        const std::uint64_t offset = le32(ph + 4), size = le32(ph + 16);
        if (size == 0) continue;
        if (offset > exe.size() || size > exe.size() - offset)
            refuse(
                fmt::sprintf("its segment at offset %d (%d bytes) lies beyond its %d bytes", offset, size, exe.size()));
        layout.loaded.emplace_back(offset, offset + size);
    }
    return layout;
}

std::vector<ScriptProblem> checkScriptMeaning(Patcher& patcher, const ExecutableLayout* exe)
{
    std::vector<ScriptProblem> problems;
    checkMappings(patcher, problems);
    checkLanguageNumber(patcher, problems);
    if (exe) checkRecords(patcher, *exe, problems);
    // The checks ran one after another, so sorting brings the problems back into script order;
    // being stable, it keeps the order of the checks for problems on the same line.
    std::stable_sort(problems.begin(), problems.end(), [](const ScriptProblem& a, const ScriptProblem& b) {
        return std::tie(a.origin.script, a.origin.line) < std::tie(b.origin.script, b.origin.line);
    });
    return problems;
}

}  // namespace quill
