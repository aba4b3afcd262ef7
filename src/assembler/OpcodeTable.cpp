/*
 * Turns a fixed list of opcodes, mnemonics and signature strings into the lookups that assembling
 * and disassembling need. The first call of instance() builds the one table: each row's signature
 * is parsed into items and its mnemonic goes into a name map in upper case, and after the last row
 * every registered opcode also gets its hexadecimal name. Readers then go from name to opcode,
 * from opcode to items, or from opcode to the name to print. A bad row makes the build throw.
 */
#include "OpcodeTable.h"

#include <fmt/format.h>

#include "base/Error.h"

namespace quill {

namespace {

struct Row {
    int opcode;
    const char* mnemonic;  // empty: hexadecimal alias only
    const char* signature;
};

// The game's instruction set. Signatures are described in the header.
constexpr Row kRows[] = {
    {0x00, "EOF", ""},
    {0x01, "TEXT", "T"},
    {0x03, "VOICE", "S"},
    {0x11, "OPTION_ADD", "K[0:2][!0:222]TA"},
    {0x12, "JUMP_IF", "FJ2A"},
    {0x13, "JUMP", "A"},
    {0x14, "CALL", "A"},
    {0x15, "RETURN", ""},
    {0x16, "MAP_RETURN", ""},
    {0x17, "FACE_RETURN", ""},
    {0x18, "SCRIPT", "S"},
    {0x1A, "PRELOAD_START", ""},
    {0x1B, "PRELOAD_END", ""},
    {0x1C, "OPTION_RESET", ""},
    {0x1D, "OPTION_SHOW", "1"},
    {0x1E, "", "2122"},
    {0x20, "FACE_SHOW", "2"},
    {0x21, "MAP_SHOW", "S"},
    {0x30, "FACE_30", "112"},
    {0x31, "GAME_END", ""},
    {0x32, "CHARA_PUT", "K2121[!0:2]2"},
    {0x33, "CHARA_REMOVE", "K2[!0:22]"},
    {0x34, "CHARA_MOVE", "2222"},
    {0x35, "CHARA_SUIT", "K[0:21][1:2]"},
    {0x36, "BACKGROUND", "KS122[0:22]"},
    {0x37, "BACKGROUND2", "1S"},
    {0x38, "BG_PRELOAD", "K[0:S2][1:S]"},
    {0x39, "OBJ_PUT", "KS122[!0:22]"},
    {0x3A, "OBJ_UNLOAD", "KS[!0:22]"},
    {0x3C, "OBJ_PRELOAD", "K[0:S12][1:S]"},
    {0x3D, "TALKER", "K[01:2][0123:2]"},
    {0x3E, "TEXT_BG", "12"},
    {0x40, "", "K[0:22][1:2][2:2]"},
    {0x52, "BACKGROUND3", "S2222"},
    {0x53, "", "S2222"},
    {0x56, "FADE_IN", "K[<8:2]"},
    {0x57, "FADE_OUT", "K[<8:2]"},
    {0x59, "", "K[!3:22]"},
    {0x5B, "MOVIE_PLAY", "S2"},
    {0x5C, "", "K[!0:2]"},
    {0x5D, "", "K[0:222][1:222][2:2]"},
    {0x5E, "MUSIC", "K[0:S]22"},
    {0x5F, "", "1S"},
    {0x60, "FLAG_SET", "FO2"},
    {0x61, "WAIT", "K[0:2]"},
    {0x62, "", "22"},
    {0x63, "", "2"},
    {0x64, "", "222"},
    {0x65, "VOICE_OVER", ""},
    {0x66, "FACE_66", "K[0:12]"},
    {0x67, "FACE_67", "1"},
    {0x68, "FACE_68", "1"},
    {0x69, "VOICE2", "S"},
    {0x6A, "", "2"},
    {0x6B, "FACE_6B", "12"},
    {0x6C, "", ""},
    {0x6F, "", "K[0:1]"},
    {0x71, "", ""},
    {0x72, "MINIGAME", "1"},
    {0x73, "", "1"},
    {0x74, "", "K"},
    {0x75, "TITLE", "T"},
    {0x76, "", "1"},
    {0x77, "TEXT_ID", "22"},
    {0x78, "PROGRESSION?", "2"},
    {0x79, "", ""},
    {0x7A, "ASK_AUTOSKIP", ""},
    {0x7B, "", ""},
    {0x7C, "", "2"},
    {0x7D, "", ""},
    {0x7E, "", ""},
    {0x7F, "", ""},
};

// Folds only ASCII a to z, whatever the locale, so stored and looked-up names fold alike; the "?"
// of "PROGRESSION?" passes unchanged.
std::string upper(std::string_view s)
{
    std::string out(s);
    for (char& c : out)
        if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
    return out;
}

// The disassembler's readOperand handles the same letters. One added only here would pass the
// table's build and then end a disassembly with "Unknown operand letter".
bool isOperandLetter(char c)
{
    return c == 'K' || c == '1' || c == '2' || c == 'F' || c == 'J' || c == 'O' || c == 'S' || c == 'T' || c == 'A';
}

// Parses a signature once, so that a malformed table row fails when the table is built rather
// than in the middle of some later script.
std::vector<SignatureItem> parseSignature(std::string_view sig)
{
    // "K[0:2][!0:222]TA" gives five items: K, a group (=, "0", "2"), a group (!, "0", "222"), T
    // and A. A line with key 0 thus has the operands K 2 T A, one with key 1 has K 2 2 2 T A.
    std::vector<SignatureItem> items;
    for (std::size_t i = 0; i < sig.size(); ++i) {
        char c = sig[i];
        if (c == ']') continue;
        if (c == '[') {
            // A group ends at the first "]" after its "[", and its ":" must come before that.
            std::size_t close = sig.find(']', i);
            std::size_t colon = sig.find(':', i);
            check(close != std::string_view::npos && colon != std::string_view::npos && colon < close,
                  "Malformed signature group");
            SignatureItem group;
            // An operator is taken only before the first digit, and none may follow "!" or "<".
            // Each digit is a value of its own: "0123" means 0, 1, 2 or 3, so a condition cannot
            // name a value above 9.
            for (char d : sig.substr(i + 1, colon - i - 1)) {
                if (d == ' ' || d == '\t') continue;
                if ((d == '=' || d == '!' || d == '<') && group.digits.empty() && group.condition == '=')
                    group.condition = d;
                else if (d >= '0' && d <= '9')
                    group.digits.push_back(d);
                else
                    fail("Malformed signature condition");
            }
            group.letters = std::string(sig.substr(colon + 1, close - colon - 1));
            // Groups cannot nest, because "[" is not an operand letter.
            for (char l : group.letters) check(isOperandLetter(l), "Malformed signature letter");
            items.push_back(std::move(group));
            i = close;
            continue;
        }
        check(isOperandLetter(c), "Malformed signature letter");
        SignatureItem item;
        item.letter = c;
        items.push_back(std::move(item));
    }
    return items;
}

}  // namespace

// The digits are alternatives, and one match is enough: "01" holds for keys 0 and 1, "<8" for 0 to
// 7. With "!" a second digit would make the group hold for every key, since no key equals both.
// The starting key 255 satisfies "!0" but not "<8".
bool SignatureItem::holds(std::uint8_t key) const
{
    for (char d : digits) {
        int value = d - '0';
        switch (condition) {
            case '!':
                if (key != value) return true;
                break;
            case '<':
                if (key < value) return true;
                break;
            default:
                if (key == value) return true;
                break;
        }
    }
    return false;
}

// If the constructor throws, the static stays unbuilt and the next call tries again.
const OpcodeTable& OpcodeTable::instance()
{
    // Built on first use; C++ makes the construction of a function-local static thread-safe.
    static const OpcodeTable table;
    return table;
}

OpcodeTable::OpcodeTable()
{
    for (const Row& row : kRows) add(row.opcode, row.mnemonic, row.signature);
    // Unused slots still have opcode -1 and get no alias. 0x1E, which has no mnemonic, becomes
    // reachable as "1E" here.
    for (const OpcodeInfo& info : opcodes_)
        if (info.opcode >= 0) addMnemonic(fmt::format("{:02X}", info.opcode), info.opcode);
}

void OpcodeTable::add(int opcode, std::string_view mnemonic, std::string_view signature)
{
    OpcodeInfo& info = opcodes_.at(std::size_t(opcode));
    // Must run before the slot is filled, while -1 still marks it as free.
    check(info.opcode < 0, "Opcode registered twice");
    info.opcode = opcode;
    info.mnemonic = std::string(mnemonic);
    info.signature = std::string(signature);
    info.items = parseSignature(signature);
    ++count_;
    // The slot keeps the row's spelling for printing; only the map key is folded. Empty mnemonics
    // stay out, or the second one would count as a duplicate.
    if (!mnemonic.empty()) addMnemonic(upper(mnemonic), opcode);
}

// The name must already be in upper case, because lookup folds only its own argument. emplace
// leaves an existing entry alone and reports false, which also stops a mnemonic spelled like a
// used alias, such as "5B".
void OpcodeTable::addMnemonic(const std::string& name, int opcode)
{
    check(mnemonics_.emplace(name, opcode).second, "Mnemonic registered twice");
}

// The whole name has to match: "jump" and "13" both give 0x13, "0x13" gives nothing.
std::optional<int> OpcodeTable::lookup(std::string_view name) const
{
    auto it = mnemonics_.find(upper(name));
    if (it == mnemonics_.end()) return std::nullopt;
    return it->second;
}

const OpcodeInfo* OpcodeTable::info(int opcode) const
{
    // The range tests come first because they guard the array index.
    if (opcode < 0 || opcode > 255 || opcodes_[std::size_t(opcode)].opcode < 0) return nullptr;
    return &opcodes_[std::size_t(opcode)];
}

std::string OpcodeTable::displayName(int opcode) const
{
    const OpcodeInfo* i = info(opcode);
    if (i && !i->mnemonic.empty()) return i->mnemonic;
    return fmt::format("{:02X}", opcode);
}

// The position in the list is the byte in the compiled script ("<" is 2), so reordering would
// change what existing scripts mean.
const std::array<std::string_view, 6>& OpcodeTable::comparisonOperators()
{
    static constexpr std::array<std::string_view, 6> list{"!=", "==", "<", ">", "<=", ">="};
    return list;
}

// Positions are script bytes here too: "+=" is 1, "|=" is 7.
const std::array<std::string_view, 8>& OpcodeTable::assignmentOperators()
{
    static constexpr std::array<std::string_view, 8> list{"=", "+=", "-=", "*=", "/=", "%=", "&=", "|="};
    return list;
}

}  // namespace quill
