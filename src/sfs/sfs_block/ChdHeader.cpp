#include "ChdHeader.h"

#include <cstring>

#include <fmt/printf.h>

#include "ChdCdCodec.h"
#include "ChdCodec.h"
#include "base/Error.h"

namespace quill {

namespace {

std::uint64_t be64(const std::uint8_t* p)
{
    return std::uint64_t(be32(p)) << 32 | be32(p + 4);
}

// Larger hunks than this are made by no tool; refusing them keeps a forged header from sizing
// the hunk buffers of every thread at gigabytes.
constexpr std::uint32_t kMaxHunkBytes = 16u << 20;
// No CHD has more than a few metadata entries (a CD has one a track, at most 99); the limit ends
// a chain that loops.
constexpr std::size_t kMaxMetadataEntries = 1024;
constexpr std::uint32_t kMetadataHeaderSize = 16;
constexpr std::uint64_t kMaxHunks = std::uint64_t(1) << 24;

// The value of `key:` in a CD track's text ("TRACK:1 TYPE:MODE1 SUBTYPE:NONE FRAMES:1234 ...").
std::string field(const std::string& text, const std::string& key)
{
    const std::string marker = key + ":";
    std::size_t at = 0;
    while ((at = text.find(marker, at)) != std::string::npos) {
        if (at == 0 || text[at - 1] == ' ') {
            const std::size_t from = at + marker.size();
            const std::size_t to = text.find_first_of(" \0", from, 2);
            return text.substr(from, to == std::string::npos ? std::string::npos : to - from);
        }
        at += marker.size();
    }
    return {};
}

std::uint64_t number(const std::string& text, const std::string& key, const char* what)
{
    const std::string value = field(text, key);
    if (value.empty() || value.size() > 9 || value.find_first_not_of("0123456789") != std::string::npos)
        fail(fmt::sprintf("CHD %s metadata has no valid %s", what, key));
    return std::stoull(value);
}

struct Track {
    std::string type;
    std::uint64_t frames = 0;
    std::uint64_t pregap = 0;
    std::string pregapType;
};

// The binary track list of old CD CHDs: a count, then six 32-bit fields a track (type, subcode
// type, data size, subcode size, frames, extra frames).
std::vector<Track> binaryTracks(const Bytes& data)
{
    static const char* const kTypes[] = {"MODE1",       "MODE1_RAW",      "MODE2",     "MODE2_FORM1",
                                         "MODE2_FORM2", "MODE2_FORM_MIX", "MODE2_RAW", "AUDIO"};
    if (data.size() < 4) fail("CHD CD metadata is damaged");
    const std::uint32_t count = be32(data.data());
    // The count sizes the list: it must fit the entry.
    if (count > 99 || data.size() < 4 + std::size_t(count) * 24) fail("CHD CD metadata is damaged");
    std::vector<Track> tracks;
    for (std::uint32_t t = 0; t < count; ++t) {
        const std::uint8_t* p = data.data() + 4 + 24 * t;
        const std::uint32_t type = be32(p);
        Track track;
        track.type = type < 8 ? kTypes[type] : fmt::sprintf("type %d", type);
        track.frames = be32(p + 16);
        tracks.push_back(track);
    }
    return tracks;
}

}  // namespace

ChdHeader ChdHeader::read(Stream& source)
{
    std::uint8_t raw[kSize] = {};
    std::size_t got = 0;
    while (got < 16) {
        const std::size_t n = source.read(MutableByteSpan(raw + got, 16 - got));
        if (n == 0) break;
        got += n;
    }
    if (got < 16 || std::memcmp(raw, "MComprHD", 8) != 0) fail("Not a CHD file");
    ChdHeader h;
    h.version = be32(raw + 12);
    // Versions 1 to 4 come from tools long gone and lay out the header and map otherwise.
    if (h.version != 5) fail(fmt::sprintf("Unsupported CHD version %d (only version 5 is read)", h.version));
    if (be32(raw + 8) != kSize) fail(fmt::sprintf("Invalid CHD header length %d", be32(raw + 8)));
    source.readExact(MutableByteSpan(raw + 16, kSize - 16));
    for (int i = 0; i < 4; ++i) h.codecs[std::size_t(i)] = be32(raw + 16 + 4 * i);
    h.logicalBytes = be64(raw + 32);
    h.mapOffset = be64(raw + 40);
    h.metaOffset = be64(raw + 48);
    h.hunkBytes = be32(raw + 56);
    h.unitBytes = be32(raw + 60);
    std::memcpy(h.rawSha1.data(), raw + 64, 20);
    std::memcpy(h.sha1.data(), raw + 84, 20);
    std::memcpy(h.parentSha1.data(), raw + 104, 20);

    // A hunk of 0 bytes would divide by zero; a unit that does not divide the hunk cannot be
    // the hunk's sector.
    if (h.hunkBytes == 0 || h.hunkBytes > kMaxHunkBytes) fail(fmt::sprintf("Invalid CHD hunk size %d", h.hunkBytes));
    if (h.unitBytes == 0 || h.hunkBytes % h.unitBytes != 0) fail(fmt::sprintf("Invalid CHD unit size %d", h.unitBytes));
    for (std::uint32_t codec : h.codecs)
        if (codec != 0 && !chdCodecKnown(codec)) fail(fmt::sprintf("Unsupported CHD codec '%s'", chdTagName(codec)));
    // The hunk count sizes the map before anything else of the file is read: 2^24 hunks of
    // 2048 bytes are 32 GiB, more than any disc.
    if (h.hunkCount() > kMaxHunks) fail("CHD image has too many hunks");
    return h;
}

bool ChdHeader::hasParent() const
{
    for (std::uint8_t b : parentSha1)
        if (b != 0) return true;
    return false;
}

std::vector<ChdMetadata> readChdMetadata(Stream& source, const ChdHeader& header)
{
    std::vector<ChdMetadata> entries;
    const std::uint64_t fileSize = source.size();
    for (std::uint64_t at = header.metaOffset; at != 0;) {
        if (entries.size() >= kMaxMetadataEntries) fail("CHD metadata chain does not end");
        // The entry's header and data must lie in the file before its length sizes a buffer.
        if (at > fileSize || fileSize - at < kMetadataHeaderSize) fail("CHD metadata runs past the end of the file");
        std::uint8_t raw[kMetadataHeaderSize];
        source.seek(std::int64_t(at));
        source.readExact(raw);
        ChdMetadata entry;
        entry.tag = be32(raw);
        entry.flags = raw[4];
        const std::uint32_t length = std::uint32_t(raw[5]) << 16 | std::uint32_t(raw[6]) << 8 | raw[7];
        if (fileSize - at - kMetadataHeaderSize < length) fail("CHD metadata runs past the end of the file");
        entry.data.resize(length);
        source.readExact(entry.data);
        entries.push_back(std::move(entry));
        at = be64(raw + 8);
    }
    return entries;
}

ChdLayout chdLayout(const ChdHeader& header, const std::vector<ChdMetadata>& metadata)
{
    ChdLayout layout;
    std::vector<Track> tracks;
    bool dvd = false;
    for (const ChdMetadata& m : metadata) {
        const std::string text(m.data.begin(), m.data.end());
        if (m.tag == chdTag("DVD ")) {
            dvd = true;
        } else if (m.tag == chdTag("CHT2") || m.tag == chdTag("CHTR")) {
            Track t;
            t.type = field(text, "TYPE");
            t.frames = number(text, "FRAMES", "CD track");
            if (m.tag == chdTag("CHT2")) {
                t.pregap = number(text, "PREGAP", "CD track");
                t.pregapType = field(text, "PGTYPE");
            }
            tracks.push_back(t);
        } else if (m.tag == chdTag("CHCD")) {
            for (const Track& t : binaryTracks(m.data)) tracks.push_back(t);
        } else if (m.tag == chdTag("CHGT") || m.tag == chdTag("CHGD")) {
            fail("CHD image holds a GD-ROM, not a PSP disc");
        } else if (m.tag == chdTag("GDDD")) {
            fail("CHD image holds a hard disk, not a PSP disc");
        } else if (m.tag == chdTag("AVAV")) {
            fail("CHD image holds a laserdisc, not a PSP disc");
        }
    }
    if (dvd || tracks.empty()) {
        // A DVD's or raw image's hunks are its sectors one after another.
        if (!dvd && header.unitBytes != kChdSectorBytes)
            fail(fmt::sprintf("CHD image has units of %d bytes, not 2048-byte sectors", header.unitBytes));
        if (header.hunkBytes % kChdSectorBytes != 0)
            fail(fmt::sprintf("CHD hunk size %d is not a whole number of 2048-byte sectors", header.hunkBytes));
        layout.kind = dvd ? ChdLayout::Kind::Dvd : ChdLayout::Kind::Raw;
        layout.imageSize = header.logicalBytes;
        return layout;
    }
    if (tracks.size() > 1)
        fail(fmt::sprintf("CHD image has %d tracks; only a single data track is read", tracks.size()));
    const Track& track = tracks.front();
    layout.kind = ChdLayout::Kind::Cd;
    layout.trackType = track.type;
    if (track.type == "MODE1")
        layout.dataOffset = 0;
    else if (track.type == "MODE1_RAW")
        layout.dataOffset = 16;
    else if (track.type == "AUDIO")
        fail("CHD image has an audio track, not a data track");
    else
        fail(fmt::sprintf("CHD track of type %s is not read (only MODE1 and MODE1_RAW)", track.type));
    // A pregap stored with the track would put frames before the first sector; an image made
    // from an ISO has none.
    if (track.pregap != 0 && !track.pregapType.empty() && track.pregapType[0] == 'V')
        fail("CHD track has a stored pregap, which no disc image made from an ISO has");
    if (header.hunkBytes % kCdFrameBytes != 0 || header.unitBytes != kCdFrameBytes)
        fail(fmt::sprintf("CHD CD image has hunks of %d bytes, not whole frames", header.hunkBytes));
    // The frames must lie in the hunks.
    if (track.frames > header.logicalBytes / kCdFrameBytes) fail("CHD CD track is longer than the image");
    layout.frames = track.frames;
    layout.imageSize = track.frames * kChdSectorBytes;
    return layout;
}

}  // namespace quill
