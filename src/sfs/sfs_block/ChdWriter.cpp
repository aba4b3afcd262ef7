/*
 * Writes a disc image as a compressed CHD while its bytes arrive in order. Incoming data fills
 * batches of hunks, worker threads hash and code them, and the calling thread takes finished
 * batches back in order, drops repeated hunks and appends the rest to the output. Since the map's
 * size and the checksums are known only at the end, the file starts with a blank header that
 * finish() replaces after it has written the map. The order of calls is therefore construction,
 * write() or write_from() until the whole size has come in, then finish().
 */
#include "ChdWriter.h"

#include <algorithm>
#include <cstring>
#include <thread>
#include <vector>

#include "ChdHuffman.h"
#include "ChdHunkEncoder.h"
#include "Crc16.h"
#include "Sha1.h"
#include "base/Error.h"
#include "stream/OrderedPipeline.h"

namespace quill {

namespace {

constexpr std::uint32_t kHunk = ChdWriter::kHunkBytes;
constexpr std::size_t kHeaderSize = 124;
constexpr std::size_t kBatchHunks = 256;
constexpr unsigned kMaxThreads = 64;
// The metadata entry that marks a DVD: its tag, the flag that puts it in the overall SHA-1, and
// one NUL byte, as chdman writes it.
constexpr std::uint8_t kDvdTag[4] = {'D', 'V', 'D', ' '};
constexpr std::uint8_t kChecksumFlag = 0x01;
constexpr std::uint64_t kMetaOffset = kHeaderSize;
// The metadata entry is a 16-byte head and one data byte, so the first hunk lies at 124 + 16 + 1 =
// 141.
constexpr std::uint64_t kFirstHunk = kHeaderSize + 16 + 1;

// The map's kinds (see ChdMap.cpp).
enum : std::uint8_t { kNone = 4, kSelf = 5, kRleSmall = 7, kRleLarge = 8, kSelf0 = 9, kSelf1 = 10 };

void putBe64(std::uint8_t* p, std::uint64_t v)
{
    putBe32(p, std::uint32_t(v >> 32));
    putBe32(p + 4, std::uint32_t(v));
}

// Big-endian, the top 16 bits first; bits above the 48th are dropped.
void putBe48(std::uint8_t* p, std::uint64_t v)
{
    putBe16(p, std::uint16_t(v >> 32));
    putBe32(p + 2, std::uint32_t(v));
}

// The smallest width that holds the value: 255 needs 8 bits, 256 needs 9, and 0 needs none, so a
// field that is 0 throughout takes no room in the map.
int bitsFor(std::uint64_t value)
{
    int bits = 0;
    for (; value != 0; value >>= 1) ++bits;
    return bits;
}

}  // namespace

// A hunk's map entry as the writer keeps it: its kind (a codec slot, kNone or kSelf), length,
// offset (the copied hunk for kSelf) and CRC.
struct ChdWriter::Entry {
    std::uint64_t offset = 0;
    std::uint32_t length = 0;
    std::uint16_t crc = 0;
    std::uint8_t kind = kNone;
};

// A run of consecutive hunks that travels through the pipeline as one job. The calling thread
// fills first, count and input; a worker fills output and hunks, whose results lie back to back in
// output.
struct ChdWriter::Batch {
    std::uint64_t first = 0;
    std::size_t count = 0;
    Bytes input;
    Bytes output;
    struct Hunk {
        // The winning codec slot, or -1 when the plain bytes are in output.
        int slot = -1;
        std::size_t at = 0, length = 0;  // in output
        std::uint16_t crc = 0;
        Sha1::Digest sha{};
    };
    std::vector<Hunk> hunks;
};

// What is gathered as batches are written. Workers do not touch it, so it needs no lock.
struct ChdWriter::State {
    Sha1 raw;
    std::vector<Entry> map;
    // Every hunk's SHA-1, and an open-addressing table of the first hunk of each digest (its
    // number plus one; 0 is a free slot), at most half full, probed from the digest's first
    // bytes. A few bytes a hunk, where a node-based map would take several times as many.
    std::vector<Sha1::Digest> digests;
    std::vector<std::uint32_t> table;

    // The first earlier hunk with this digest, or `number` itself after noting it.
    std::uint32_t firstWith(const Sha1::Digest& digest, std::uint32_t number)
    {
        // The number must belong to the digest pushed last, since table entries index digests. A
        // match rests on the SHA-1 alone; the bytes are not compared.
        std::uint64_t key = 0;
        for (int k = 0; k < 8; ++k) key = key << 8 | digest[std::size_t(k)];
        const std::size_t mask = table.size() - 1;
        // The search wraps round: with a mask of 7 and a key ending in 6 it looks at slots 6, 7, 0
        // and so on. It ends because the table always has free slots.
        for (std::size_t at = std::size_t(key) & mask;; at = (at + 1) & mask) {
            if (table[at] == 0) {
                table[at] = number + 1;
                return number;
            }
            if (digests[table[at] - 1] == digest) return table[at] - 1;
        }
    }
};

// Joins the job queue to the encoders, one for each worker.
class ChdWriter::Pipeline {
public:
    explicit Pipeline(unsigned threads)
        : encoders_(threads),
          jobs_(threads, 2 * std::size_t(threads) + 1, [this](Batch& b, unsigned worker) { compress(b, worker); })
    {
    }
    OrderedPipeline<Batch>& jobs() { return jobs_; }

private:
    // Runs on a worker thread and writes to nothing but its own batch and its own encoder.
    void compress(Batch& batch, unsigned worker)
    {
        std::unique_ptr<ChdHunkEncoder>& encoder = encoders_[worker];
        if (!encoder) encoder = std::make_unique<ChdHunkEncoder>(kHunk);
        batch.output.clear();
        batch.hunks.resize(batch.count);
        Bytes coded;
        for (std::size_t i = 0; i < batch.count; ++i) {
            // Asked before each hunk, so that stopping waits for no more than the hunk in hand.
            // The rest of the batch then stays uncoded.
            if (jobs_.stopping()) return;
            const ByteSpan hunk(batch.input.data() + i * kHunk, kHunk);
            Batch::Hunk& h = batch.hunks[i];
            // Both sums cover the plain hunk, not its coded form: the reader checks the CRC after
            // decoding, and equal digests mean equal contents whichever codec won.
            h.crc = crc16(hunk);
            h.sha = Sha1::of(hunk);
            h.slot = encoder->encode(hunk, coded);
            h.at = batch.output.size();
            if (h.slot < 0)
                batch.output.insert(batch.output.end(), hunk.begin(), hunk.end());
            else
                batch.output.insert(batch.output.end(), coded.begin(), coded.end());
            h.length = batch.output.size() - h.at;
        }
    }

    // Declared before jobs_, so it has its full size before the pipeline is built and outlives it;
    // the pipeline's callback uses it.
    std::vector<std::unique_ptr<ChdHunkEncoder>> encoders_;
    OrderedPipeline<Batch> jobs_;
};

ChdWriter::ChdWriter(Stream& out, std::uint64_t imageSize, const ChdWriteOptions& options, ChdProgress progress)
    : out_(out),
      size_(imageSize),
      hunks_((imageSize + kHunk - 1) / kHunk),
      options_(options),
      progress_(std::move(progress)),
      state_(std::make_unique<State>())
{
    unsigned threads = options_.threads ? options_.threads : std::thread::hardware_concurrency();
    // hardware_concurrency() may return 0 when the number is unknown, and the clamp turns that
    // into one thread.
    threads = std::clamp(threads, 1u, kMaxThreads);
    // The header is written again at the end, with the map's offset and the checksums.
    std::uint8_t start[kFirstHunk] = {};
    // Until finish() puts the header in place, the file begins with 124 zero bytes, so an
    // abandoned output does not look like a CHD.
    std::memcpy(start + kMetaOffset, kDvdTag, 4);
    start[kMetaOffset + 4] = kChecksumFlag;
    // The low byte of the entry's 24-bit data length, which is 1. The offset of a next entry stays
    // 0, as this is the only one.
    start[kMetaOffset + 7] = 1;
    out_.seek(0);
    out_.write(start);
    position_ = kFirstHunk;
    state_->map.reserve(std::size_t(hunks_));
    state_->digests.reserve(std::size_t(hunks_));
    // A power of two, because firstWith() wraps with a mask: 1000 hunks ask for 2001 slots and get
    // 2048.
    std::size_t slots = 1;
    while (slots < 2 * hunks_ + 1) slots <<= 1;
    state_->table.assign(slots, 0);
    pipeline_ = std::make_unique<Pipeline>(threads);
}

ChdWriter::~ChdWriter() = default;

// Makes room by writing finished batches, then opens the next one. This is where the calling
// thread is held back when input comes faster than it can be coded.
void ChdWriter::startBatch()
{
    if (options_.cancelled && options_.cancelled()) fail("Cancelled");
    while (pipeline_->jobs().full()) writeOldest();
    Batch& batch = pipeline_->jobs().next();
    batch.first = nextHunk_;
    // An image of 600 hunks gives batches of 256, 256 and 88.
    batch.count = std::size_t(std::min<std::uint64_t>(kBatchHunks, hunks_ - nextHunk_));
    batch.input.clear();
    batch.input.reserve(batch.count * kHunk);
    // Hunks are reported when their batch is begun, not when it is written. The total is one more
    // than the hunks, which leaves a last step for finish().
    if (progress_)
        for (std::size_t i = 0; i < batch.count; ++i) progress_(batch.first + i, hunks_ + 1);
    filling_ = &batch;
}

void ChdWriter::submitBatch()
{
    // The last hunk is padded with zeros to a whole hunk; the header's size ends the image.
    filling_->input.resize(filling_->count * kHunk, 0);
    nextHunk_ += filling_->count;
    filling_ = nullptr;
    pipeline_->jobs().submit();
}

// Takes pieces of any size. Bytes beyond the image size are ignored: with a size of 1000 and 900
// received, a piece of 300 adds 100. The inner min keeps the subtraction from wrapping once more
// than the size has come in.
void ChdWriter::write(ByteSpan data)
{
    const std::size_t used = std::size_t(std::min<std::uint64_t>(data.size(), size_ - std::min(size_, received_)));
    received_ += data.size();
    for (std::size_t at = 0; at < used;) {
        if (!filling_) startBatch();
        Bytes& input = filling_->input;
        // The last batch is full when the image ends, not when its hunks do. With 2048-byte hunks,
        // an image of 5000 bytes is submitted at 5000 and then padded to 6144.
        const std::uint64_t batchBytes =
            std::min<std::uint64_t>(filling_->count * kHunk, size_ - filling_->first * kHunk);
        const std::size_t n = std::size_t(std::min<std::uint64_t>(used - at, batchBytes - input.size()));
        input.insert(input.end(), data.begin() + std::ptrdiff_t(at), data.begin() + std::ptrdiff_t(at + n));
        at += n;
        if (input.size() == batchBytes) submitBatch();
    }
}

// Reads on from the stream's current position, 1 MiB at a time, until the image size is reached.
void ChdWriter::write_from(Stream& in)
{
    Bytes chunk(1 << 20);
    while (received_ < size_) {
        const std::size_t n = std::size_t(std::min<std::uint64_t>(chunk.size(), size_ - received_));
        in.readExact(MutableByteSpan(chunk.data(), n));
        write(ByteSpan(chunk.data(), n));
    }
}

// Batches must come through here in image order: the SHA-1 of the data runs across them, and a
// copy may name only an earlier hunk.
void ChdWriter::writeOldest()
{
    Batch& batch = pipeline_->jobs().front();
    State& s = *state_;
    // Leaves the zero padding of the last hunk out of the data's SHA-1.
    const std::uint64_t imageBytes = std::min<std::uint64_t>(batch.count * kHunk, size_ - batch.first * kHunk);
    s.raw.update(ByteSpan(batch.input.data(), std::size_t(imageBytes)));
    for (std::size_t i = 0; i < batch.count; ++i) {
        const Batch::Hunk& h = batch.hunks[i];
        const std::uint32_t number = std::uint32_t(batch.first + i);
        s.digests.push_back(h.sha);
        Entry e;
        const std::uint32_t first = s.firstWith(h.sha, number);
        // A copy writes nothing and leaves position_ alone, so the written hunks lie without gaps,
        // as the reader assumes when it adds up their lengths. Its length and CRC stay 0, which is
        // also what the reader puts in its rebuilt entry.
        if (first != number) {
            e.kind = kSelf;
            e.offset = first;
        } else {
            e.kind = h.slot < 0 ? std::uint8_t(kNone) : std::uint8_t(h.slot);
            e.length = std::uint32_t(h.length);
            e.offset = position_;
            e.crc = h.crc;
            out_.seek(std::int64_t(position_));
            out_.write(ByteSpan(batch.output.data() + h.at, h.length));
            position_ += h.length;
        }
        s.map.push_back(e);
    }
    pipeline_->jobs().pop();
}

void ChdWriter::finish()
{
    // A batch still open here means that the data fell short. Submitting it can bring nextHunk_ up
    // to hunks_, so the test of received_ is the one that catches this.
    if (filling_) submitBatch();
    if (nextHunk_ < hunks_ || received_ < size_) fail("CHD image incomplete");
    while (!pipeline_->jobs().empty()) writeOldest();
    State& s = *state_;

    // The map as chdman's reader rebuilds it, for its CRC: 12 bytes a hunk.
    Bytes raw(s.map.size() * 12);
    // Has to match readChdMap() byte for byte: copies appear as plain kSelf with the hunk's number
    // as offset, never in their short forms.
    for (std::size_t h = 0; h < s.map.size(); ++h) {
        const Entry& e = s.map[h];
        std::uint8_t* p = raw.data() + 12 * h;
        p[0] = e.kind;
        p[1] = std::uint8_t(e.length >> 16);
        p[2] = std::uint8_t(e.length >> 8);
        p[3] = std::uint8_t(e.length);
        putBe48(p + 4, e.offset);
        putBe16(p + 10, e.crc);
    }
    const std::uint16_t mapCrc = crc16(raw);

    // The kinds, with copies of the last copied hunk or the one after it in short forms, and
    // runs of a kind as run symbols.
    std::vector<std::uint8_t> kinds;
    ChdHuffmanEncoder encoder(16, 8);
    // Run digits are counted like kinds, because both go through the same Huffman code.
    auto emit = [&](std::uint8_t symbol) {
        kinds.push_back(symbol);
        encoder.count(symbol);
    };
    // Starts at 0 as in the reader, so a first copy of hunk 0 is already kSelf0, and one of hunk 1
    // is kSelf1.
    std::uint64_t lastSelf = 0, maxSelf = 0;
    std::uint32_t maxLength = 0;
    std::uint8_t last = 0;
    std::size_t count = 0;
    for (std::size_t h = 0; h < s.map.size(); ++h) {
        const Entry& e = s.map[h];
        std::uint8_t kind = e.kind;
        // Copies of hunks 40, 41 and 41 become kSelf, kSelf1 and kSelf0. Only the 40 is stored, so
        // it alone counts towards the width, here 6 bits.
        if (kind == kSelf) {
            if (e.offset == lastSelf)
                kind = kSelf0;
            else if (e.offset == lastSelf + 1)
                kind = kSelf1;
            else
                maxSelf = std::max(maxSelf, e.offset);
            lastSelf = e.offset;
        } else {
            maxLength = std::max(maxLength, e.length);
        }
        // A kind is held back while it repeats and comes out when another follows or the map ends.
        // Five hunks of kind 0 and one of kind 1 at the start give kRleSmall, 2, 1: the starting
        // value of last already stands for kind 0.
        if (kind == last) ++count;
        if (kind != last || h + 1 == s.map.size()) {
            while (count != 0) {
                // One or two repeats are written out, as a run symbol and its digit would be no
                // shorter.
                if (count < 3) {
                    emit(last);
                    --count;
                } else if (count <= 3 + 15) {
                    emit(kRleSmall);
                    emit(std::uint8_t(count - 3));
                    count = 0;
                } else {
                    // A run of 300 is split: 274 as digits 15 and 15, then 26 as digits 0 and 7,
                    // since 26 - 19 = 7.
                    const std::size_t run = std::min<std::size_t>(count, 3 + 16 + 255);
                    emit(kRleLarge);
                    emit(std::uint8_t((run - 3 - 16) >> 4));
                    emit(std::uint8_t((run - 3 - 16) & 15));
                    count -= run;
                }
            }
            if (kind != last) emit(last = kind);
        }
    }
    const int lengthBits = bitsFor(maxLength), selfBits = bitsFor(maxSelf);
    // The code can be built only after the last count, and its tree goes first in the stream
    // because the reader needs it to decode the kinds.
    encoder.build();
    BitWriter bits;
    encoder.exportTreeRle(bits);
    for (std::uint8_t k : kinds) encoder.encode(bits, k);

    // Then each hunk's fields, in the order of the kinds as the reader goes through them.
    std::uint64_t firstOffset = 0;
    std::size_t at = 0;
    count = 0;
    last = 0;
    for (std::size_t h = 0; h < s.map.size(); ++h) {
        const Entry& e = s.map[h];
        // Walks the run symbols again as the reader does; count is the number of hunks after this
        // one that share its kind.
        if (count == 0) {
            const std::uint8_t symbol = kinds[at++];
            if (symbol == kRleSmall)
                count = 2 + kinds[at++];
            else if (symbol == kRleLarge) {
                count = 2 + 16 + (std::size_t(kinds[at]) << 4) + kinds[at + 1];
                at += 2;
            } else
                last = symbol;
        } else {
            --count;
        }
        // Goes by the emitted symbol, not e.kind, which is kSelf for the short forms too. kSelf0
        // and kSelf1 match no branch and write no field, since the reader works out their hunk
        // from the last copy.
        if (last <= 3) {
            bits.write(e.length, lengthBits);
            bits.write(e.crc, 16);
            // 0 can stand for "not set yet", as no hunk lies before offset 141.
            if (firstOffset == 0) firstOffset = e.offset;
        } else if (last == kNone) {
            bits.write(e.crc, 16);
            if (firstOffset == 0) firstOffset = e.offset;
        } else if (last == kSelf) {
            bits.writeWide(e.offset, selfBits);
        }
    }
    const Bytes& coded = bits.bytes();
    std::uint8_t mapHeader[16] = {};
    putBe32(mapHeader, std::uint32_t(coded.size()));
    putBe48(mapHeader + 4, firstOffset);
    putBe16(mapHeader + 10, mapCrc);
    mapHeader[12] = std::uint8_t(lengthBits);
    mapHeader[13] = std::uint8_t(selfBits);
    // No hunk written here refers to a parent, so that field has no width.
    mapHeader[14] = 0;
    const std::uint64_t mapOffset = position_;
    out_.seek(std::int64_t(mapOffset));
    out_.write(mapHeader);
    out_.write(coded);

    // The overall SHA-1: the data's, then each checksummed metadata entry's tag and SHA-1.
    const Sha1::Digest rawSha = s.raw.finish();
    const std::uint8_t nul = 0;
    const Sha1::Digest metaSha = Sha1::of(ByteSpan(&nul, 1));
    Sha1 overall;
    overall.update(rawSha);
    overall.update(kDvdTag);
    overall.update(metaSha);
    const Sha1::Digest sha = overall.finish();

    // The last 20 bytes, from 104 on, are the parent's SHA-1 and stay zero for an image without a
    // parent.
    std::uint8_t header[kHeaderSize] = {};
    std::memcpy(header, "MComprHD", 8);
    putBe32(header + 8, kHeaderSize);
    putBe32(header + 12, 5);
    for (std::size_t i = 0; i < 4; ++i) putBe32(header + 16 + 4 * i, ChdHunkEncoder::kCodecs[i]);
    putBe64(header + 32, size_);
    putBe64(header + 40, mapOffset);
    putBe64(header + 48, kMetaOffset);
    putBe32(header + 56, kHunk);
    putBe32(header + 60, kHunk);
    std::memcpy(header + 64, rawSha.data(), 20);
    std::memcpy(header + 84, sha.data(), 20);
    out_.seek(0);
    out_.write(header);
    // Leaves the stream at the end of the file instead of just behind the header.
    out_.seek(std::int64_t(mapOffset + 16 + coded.size()));
    if (progress_) progress_(hunks_, hunks_ + 1);
}

// Converts the whole of `in`, from its start, whatever its position was.
void write_chd(Stream& in, Stream& out, const ChdProgress& progress, const ChdWriteOptions& options)
{
    in.seek(0);
    ChdWriter writer(out, in.size(), options, progress);
    writer.write_from(in);
    writer.finish();
}

}  // namespace quill
