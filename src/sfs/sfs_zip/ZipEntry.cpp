#include "ZipEntry.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <ctime>
#include <string_view>

#include <fmt/printf.h>

#include "base/Error.h"
#include "lzma_decode.h"

namespace quill {

namespace {

// A read-only window onto an entry's decoded bytes with a position of its own. It reads the
// array directly instead of positioning the shared memory stream, so windows opened on
// different threads never disturb each other.
class DecodedView : public Stream {
public:
    explicit DecodedView(std::shared_ptr<MemoryStream> decoded) : decoded_(std::move(decoded)) {}

    std::size_t read(MutableByteSpan buffer) override
    {
        const Bytes& data = decoded_->data();
        if (pos_ >= data.size()) return 0;
        std::size_t n = std::size_t(std::min<std::uint64_t>(buffer.size(), data.size() - pos_));
        std::memcpy(buffer.data(), data.data() + pos_, n);
        pos_ += n;
        return n;
    }
    std::uint64_t seek(std::int64_t offset, Origin origin) override
    {
        pos_ = seekTarget(offset, origin, pos_, decoded_->data().size());
        return pos_;
    }
    std::uint64_t position() const override { return pos_; }
    std::uint64_t size() override { return decoded_->data().size(); }

private:
    std::shared_ptr<MemoryStream> decoded_;
    std::uint64_t pos_ = 0;
};

// Inflates a raw deflate stream (no zlib header) that must yield exactly `size` bytes. The
// output grows with the data that really arrives rather than with the size the header claims,
// so a lying header cannot make us allocate more than the stream produces.
Bytes inflateExactly(ByteSpan packed, std::uint32_t size, const std::string& path)
{
    z_stream z{};
    if (inflateInit2(&z, -15) != Z_OK) fail("Can't start the inflater");
    struct Ender {
        z_stream& z;
        ~Ender() { inflateEnd(&z); }
    } ender{z};

    // The compressed size is a 32-bit field, so it fits zlib's counter.
    z.next_in = const_cast<Bytef*>(packed.data());
    z.avail_in = uInt(packed.size());

    constexpr std::size_t kFirstChunk = 64 * 1024;
    Bytes out;
    std::size_t produced = 0;
    for (;;) {
        // Once the expected size is reached, one spare byte detects a stream that goes on.
        bool full = produced == size;
        std::uint8_t spare;
        if (!full && produced == out.size())
            out.resize(std::min<std::size_t>(size, std::max(kFirstChunk, out.size() * 2)));
        z.next_out = full ? &spare : out.data() + produced;
        z.avail_out = full ? 1 : uInt(out.size() - produced);
        uInt room = z.avail_out;
        int result = inflate(&z, Z_NO_FLUSH);
        std::size_t got = room - z.avail_out;
        if (full && got > 0) fail(fmt::sprintf("Deflate data of '%s' inflates to more than %u bytes", path, size));
        produced += got;
        if (result == Z_STREAM_END) {
            if (produced != size)
                fail(fmt::sprintf("Deflate data of '%s' inflates to %u bytes, not %u", path, produced, size));
            return out;
        }
        if (result == Z_DATA_ERROR || result == Z_NEED_DICT)
            fail(fmt::sprintf("Corrupt deflate data in '%s': %s", path, z.msg ? z.msg : "invalid data"));
        if (result == Z_MEM_ERROR) fail("Out of memory while inflating");
        if (result == Z_BUF_ERROR || (z.avail_in == 0 && got == 0))
            fail(fmt::sprintf("Truncated deflate data in '%s'", path));
    }
}

// LZMA in ZIP: a 2-byte version and a 2-byte properties size come before the LZMA properties.
constexpr std::size_t kZipLzmaPrefix = 4;

}  // namespace

ZipEntry::ZipEntry(std::string name, FS_Entry* parent, std::shared_ptr<ZipShared> shared)
    : FS_Entry(std::move(name)), shared_(std::move(shared))
{
    parent_ = parent;
}

ZipEntry::~ZipEntry()
{
    // Tear the subtree down with a work list rather than by recursion: a name with thousands of
    // components would otherwise nest as many destructor calls and overflow the stack.
    std::vector<ZipEntryPtr> pending;
    for (auto& [name, child] : named_children) pending.push_back(std::move(child));
    named_children.clear();
    while (!pending.empty()) {
        ZipEntryPtr e = std::move(pending.back());
        pending.pop_back();
        if (e.use_count() == 1) {
            for (auto& [name, child] : e->named_children) pending.push_back(std::move(child));
            e->named_children.clear();
        }
    }
}

std::vector<FS_EntryPtr> ZipEntry::children()
{
    std::vector<FS_EntryPtr> list;
    list.reserve(named_children.size());
    for (const auto& [name, child] : named_children) list.push_back(child);
    list.insert(list.end(), added_children.begin(), added_children.end());
    return list;
}

void ZipEntry::add_child(const FS_EntryPtr& child)
{
    child->set_parent(this);
    added_children.push_back(child);
}

ZipEntryPtr ZipEntry::entry_for(const std::string& name)
{
    ZipEntryPtr& slot = named_children[name];
    if (!slot) slot = std::make_shared<ZipEntry>(name, this, shared_);
    return slot;
}

ZipEntryPtr ZipEntry::make_path(const std::string& path)
{
    // Walks the components in a loop; deep names come from the file and must not deepen the
    // stack. A single trailing "/" (a folder record) names the folder itself.
    ZipEntry* at = this;
    std::string_view rest = path;
    for (;;) {
        std::size_t slash = rest.find('/');
        if (slash != std::string_view::npos && slash + 1 == rest.size()) {
            rest.remove_suffix(1);
            slash = std::string_view::npos;
        }
        if (slash == std::string_view::npos) return at->entry_for(std::string(rest));
        at = at->entry_for(std::string(rest.substr(0, slash))).get();
        rest.remove_prefix(slash + 1);
    }
}

StreamPtr ZipEntry::open(OpenMode, bool)
{
    std::lock_guard<std::mutex> guard(shared_->lock);
    // A folder that only exists on the way to deeper names has no data to decode.
    if (!raw) fail(fmt::sprintf("Can't open folder '%s'", path()));
    if (!decoded_stream) decode();
    if (!decoded_stream) fail(fmt::sprintf("Unknown method 0x%04X for file '%s'", method(), path()));
    return std::make_shared<DecodedView>(decoded_stream);
}

void ZipEntry::decode()
{
    // The size the header claims bounds what decoding may produce (the decoders fail on any
    // other length), so it is checked before anything is read or inflated: a deflate entry of a
    // megabyte can claim and produce a gigabyte.
    // LZMA entries are refused with the decoder's own message ("Too big output"), at the same
    // limit.
    const std::uint64_t size = method() == kZipStored ? raw->size() : uncompressed_size();
    if (method() != kZipLzma) checkInputSize(path(), size, limits::kEntry);
    const std::uint64_t total = shared_->decodedBytes + size;
    if (total > limits::kArchiveDecoded.bytes && size <= limits::kEntry.bytes)
        fail(
            fmt::sprintf("'%s' would bring the entries decoded from its archive to %d bytes, more than the %d "
                         "bytes quill reads of %s",
                         path(), total, limits::kArchiveDecoded.bytes, limits::kArchiveDecoded.kind));
    // The window was checked against the archive's size when it was indexed.
    raw->seek(0);
    Bytes packed = raw->readBytes(std::size_t(raw->size()));

    if (flags() & kZipEncrypted) fail("Not supported encrypted files");
    switch (method()) {
        case kZipStored:
            decoded_stream = std::make_shared<MemoryStream>(std::move(packed));
            break;
        case kZipDeflated:
            decoded_stream = std::make_shared<MemoryStream>(inflateExactly(packed, uncompressed_size(), path()));
            break;
        case kZipLzma:
            if (flags() & kZipLzmaEndMarker) fail("Not supported EOS for LZMA");
            if (flags() & kZipStrongEncryption) fail("Not supported Strong Encode for LZMA");
            if (packed.size() < kZipLzmaPrefix) fail(fmt::sprintf("Truncated LZMA data in '%s'", path()));
            decoded_stream = std::make_shared<MemoryStream>(
                lzma_decode(ByteSpan(packed).subspan(kZipLzmaPrefix), uncompressed_size()));
            break;
        default:
            break;
    }
    if (decoded_stream) shared_->decodedBytes += decoded_stream->data().size();
}

TimeMs dosTimeToMs(std::uint16_t dosDate, std::uint16_t dosTime)
{
    if (dosDate == 0 && dosTime == 0) return kInvalidTime;
    std::tm tm{};
    tm.tm_year = 80 + (dosDate >> 9);
    tm.tm_mon = ((dosDate >> 5) & 15) - 1;
    tm.tm_mday = dosDate & 31;
    tm.tm_hour = dosTime >> 11;
    tm.tm_min = (dosTime >> 5) & 63;
    tm.tm_sec = (dosTime & 31) * 2;
    tm.tm_isdst = -1;  // the machine's rules decide whether summer time applies
    std::time_t t = std::mktime(&tm);
    // DOS times start in 1980, so mktime's failure value cannot be a real answer here.
    if (t == std::time_t(-1)) return kInvalidTime;
    return TimeMs(t) * 1000;
}

}  // namespace quill
