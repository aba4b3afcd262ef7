/*
 * Turns the map of a CHD file into one record for each hunk, going down one of two paths. An image
 * without codecs has a plain table of 32-bit entries, while a compressed one is decoded in two
 * passes over a single bit stream: first the kinds of all hunks, then the fields that each kind
 * calls for. The passes cannot be merged, because the fields begin only where the last kind ends.
 * The result is rebuilt in the decoded form and checked against the CRC before parents are
 * reported and copies are resolved.
 */
#include "ChdMap.h"

#include <fmt/printf.h>

#include "BitReader.h"
#include "ChdCodec.h"
#include "ChdHuffman.h"
#include "Crc16.h"
#include "base/Error.h"

namespace quill {

namespace {

constexpr std::size_t kMapHeaderSize = 16;

// The kinds in a compressed map: the four codec slots, a stored hunk, a copy of a hunk of this
// file, a parent's, and forms that the coding adds: runs of the last kind, and copies that
// name their hunk by the last copy's.
enum : std::uint8_t {
    kCodec0 = 0,
    kCodec3 = 3,
    kNone = 4,
    kSelf = 5,
    kParent = 6,
    kRleSmall = 7,
    kRleLarge = 8,
    kSelf0 = 9,
    kSelf1 = 10,
    kParentSelf = 11,
    kParent0 = 12,
    kParent1 = 13,
};

// Fails in either case: a reference to a parent is damage when the header names none, and
// otherwise the message gives the SHA-1 the user has to look for.
[[noreturn]] void needsParent(const ChdHeader& header)
{
    if (!header.hasParent()) fail("CHD map is damaged (a hunk refers to a parent, but the header names none)");
    fail(fmt::sprintf("CHD image needs its parent CHD (SHA-1 %s), which quill does not read",
                      Sha1::hex(header.parentSha1)));
}

// Reads the map of an image without codecs. The size test divides the space left by 4 instead of
// multiplying the count, so a huge count cannot overflow, and it comes before the buffers are
// allocated.
std::vector<ChdHunk> storedMap(Stream& source, const ChdHeader& header)
{
    const std::uint64_t count = header.hunkCount();
    const std::uint64_t fileSize = source.size();
    if (header.mapOffset > fileSize || (fileSize - header.mapOffset) / 4 < count)
        fail("CHD map runs past the end of the file");
    Bytes raw(std::size_t(count * 4));
    source.seek(std::int64_t(header.mapOffset));
    source.readExact(raw);
    auto map = std::vector<ChdHunk>(std::size_t(count));
    for (std::size_t h = 0; h < map.size(); ++h) {
        // Entries count in hunks: with 4096-byte hunks an entry of 3 means offset 12288. The
        // product is taken in 64 bits.
        const std::uint64_t at = std::uint64_t(be32(raw.data() + 4 * h)) * header.hunkBytes;
        // An entry of 0 is a hunk never written: the parent's, or zeros without a parent.
        if (at == 0 && header.hasParent()) needsParent(header);
        map[h].kind = ChdHunk::Kind::Stored;
        map[h].offset = at;
        // The length of 0 is what tells the decoder in ChdImage.cpp to give zeros instead of
        // reading at offset 0. These entries hold no CRC, so hasCrc stays false.
        map[h].length = at == 0 ? 0 : header.hunkBytes;
    }
    return map;
}

}  // namespace

std::vector<ChdHunk> readChdMap(Stream& source, const ChdHeader& header)
{
    if (!header.compressed()) return storedMap(source, header);
    const std::uint64_t fileSize = source.size();
    if (header.mapOffset > fileSize || fileSize - header.mapOffset < kMapHeaderSize)
        fail("CHD map runs past the end of the file");
    std::uint8_t head[kMapHeaderSize];
    source.seek(std::int64_t(header.mapOffset));
    source.readExact(head);
    const std::uint32_t mapBytes = be32(head);
    const std::uint64_t firstOffset = std::uint64_t(be16(head + 4)) << 32 | be32(head + 6);
    const std::uint16_t mapCrc = be16(head + 10);
    const int lengthBits = head[12], selfBits = head[13], parentBits = head[14];
    // The coded length sizes a buffer; the widths must fit the fields they fill.
    if (fileSize - header.mapOffset - kMapHeaderSize < mapBytes) fail("CHD map runs past the end of the file");
    // The rebuilt entry below has 3 bytes for a length and 6 for an offset, hence 24 and 48; a
    // copied hunk's number is kept in 32 bits.
    if (lengthBits > 24 || selfBits > 32 || parentBits > 48) fail("CHD map is damaged (invalid field widths)");
    Bytes coded(mapBytes);
    source.readExact(coded);
    BitReader bits(coded);

    const std::size_t count = std::size_t(header.hunkCount());
    std::vector<std::uint8_t> kinds(count);
    try {
        // Sixteen symbols cover the kinds up to 13 and also the run digits from 0 to 15, which
        // share the one code.
        ChdHuffmanDecoder decoder(16, 8);
        decoder.importTreeRle(bits);
        // Runs leave this unchanged, and a run before any plain kind repeats kind 0. ChdWriter
        // starts from the same value.
        std::uint8_t last = 0;
        std::size_t repeat = 0;
        for (std::size_t h = 0; h < count; ++h) {
            if (repeat > 0) {
                kinds[h] = last;
                --repeat;
                continue;
            }
            const int value = decoder.decodeOne(bits);
            if (value == kRleSmall) {
                kinds[h] = last;
                // The current hunk is part of the run: a digit of 4 gives this hunk and 6 more, 7
                // in all. A run longer than the map is cut off by the loop's end.
                repeat = 2 + std::size_t(decoder.decodeOne(bits));
            } else if (value == kRleLarge) {
                kinds[h] = last;
                // Two digits, the high one first: 1 and 2 give 2 + 16 + 16 + 2 = 36 more hunks.
                // The longest run, 15 and 15, is this hunk and 273 more.
                repeat = 2 + 16 + (std::size_t(decoder.decodeOne(bits)) << 4);
                repeat += std::size_t(decoder.decodeOne(bits));
            } else {
                kinds[h] = last = std::uint8_t(value);
            }
        }
    } catch (const ChdCodecError& e) {
        fail(fmt::sprintf("CHD map is damaged (%s)", e.what()));
    }

    // The decoded map, as chdman keeps it in memory, is what the map's CRC covers: 12 bytes a
    // hunk (kind, 24-bit length, 48-bit offset, CRC-16), with the coding's forms resolved.
    Bytes raw(count * 12);
    std::vector<ChdHunk> map(count);
    std::uint64_t offset = firstOffset;
    std::uint64_t lastSelf = 0, lastParent = 0;
    bool parent = false;
    for (std::size_t h = 0; h < count; ++h) {
        ChdHunk& hunk = map[h];
        std::uint8_t kind = kinds[h];
        // Starts as the running file offset, which only coded and stored hunks move on. With a
        // first offset of 141 and a coded hunk of 500 bytes, the next one lies at 641, however
        // many copies stand between.
        std::uint64_t at = offset;
        std::uint32_t length = 0;
        std::uint16_t crc = 0;
        switch (kind) {
            case kNone:
                length = header.hunkBytes;
                offset += length;
                crc = std::uint16_t(bits.read(16));
                hunk.kind = ChdHunk::Kind::Stored;
                break;
            case kSelf:
            case kSelf0:
            case kSelf1:
                if (kind == kSelf)
                    lastSelf = bits.readWide(selfBits);
                else if (kind == kSelf1)
                    ++lastSelf;
                // The short forms are folded into the plain kind, since the CRC is taken over the
                // resolved entry; kSelf0 just keeps lastSelf as it is.
                kind = kSelf;
                at = lastSelf;
                hunk.kind = ChdHunk::Kind::Copy;
                break;
            case kParent:
            case kParentSelf:
            case kParent0:
            case kParent1:
                // Parent references count in units, not hunks: with 4096-byte hunks and 2048-byte
                // units, kParentSelf at hunk 3 names unit 6, and kParent1 steps on by 2.
                if (kind == kParent)
                    lastParent = bits.readWide(parentBits);
                else if (kind == kParentSelf)
                    lastParent = std::uint64_t(h) * header.hunkBytes / header.unitBytes;
                else if (kind == kParent1)
                    lastParent += header.hunkBytes / header.unitBytes;
                kind = kParent;
                at = lastParent;
                hunk.kind = ChdHunk::Kind::Parent;
                parent = true;
                break;
            default:
                if (kind > kCodec3) fail(fmt::sprintf("CHD map is damaged (hunk %d has kind %d)", h, kind));
                length = bits.read(lengthBits);
                offset += length;
                crc = std::uint16_t(bits.read(16));
                hunk.kind = ChdHunk::Kind::Coded;
                hunk.codec = kind;
                break;
        }
        hunk.offset = at;
        hunk.length = length;
        hunk.crc = crc;
        hunk.hasCrc = hunk.kind == ChdHunk::Kind::Coded || hunk.kind == ChdHunk::Kind::Stored;
        std::uint8_t* p = raw.data() + 12 * h;
        p[0] = kind;
        p[1] = std::uint8_t(length >> 16);
        p[2] = std::uint8_t(length >> 8);
        p[3] = std::uint8_t(length);
        putBe16(p + 4, std::uint16_t(at >> 32));
        putBe32(p + 6, std::uint32_t(at));
        putBe16(p + 10, crc);
    }
    // Reads are not checked one by one, so nothing decoded above may be relied on until this test
    // and the CRC have passed. The parent comes last, so that a damaged map is not reported as a
    // missing parent.
    if (bits.overran()) fail("CHD map is damaged (it ends early)");
    if (crc16(raw) != mapCrc) fail("CHD map is damaged (its CRC does not match)");
    if (parent) needsParent(header);

    for (std::size_t h = 0; h < count; ++h) {
        ChdHunk& hunk = map[h];
        if (hunk.kind != ChdHunk::Kind::Copy) continue;
        // A copy of itself or of a later hunk could make a loop; writers only copy earlier ones,
        // which are resolved by now.
        if (hunk.offset >= h)
            fail(fmt::sprintf("CHD map is damaged (hunk %d copies hunk %d, which does not come before it)", h,
                              hunk.offset));
        const ChdHunk& target = map[std::size_t(hunk.offset)];
        // Chains are flattened in one step: if hunk 5 copies 2 and hunk 8 copies 5, hunk 8 gets
        // copyOf 2, because hunk 5 was resolved earlier in this loop.
        hunk.copyOf = target.kind == ChdHunk::Kind::Copy ? target.copyOf : std::uint32_t(hunk.offset);
    }
    return map;
}

}  // namespace quill
