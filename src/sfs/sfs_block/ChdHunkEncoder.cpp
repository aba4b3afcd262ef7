#include "ChdHunkEncoder.h"

#include <FLAC/stream_encoder.h>
#include <lzma.h>
#include <zlib.h>

#include <cstring>

#include "ChdFlac.h"
#include "ChdHuffman.h"
#include "base/Error.h"

namespace quill {

// FLAC frames of 16-bit stereo samples read from the hunk in either byte order, without the
// stream's metadata (the writes of no samples).
class ChdHunkEncoder::Flac {
public:
    Flac() : encoder_(FLAC__stream_encoder_new())
    {
        if (!encoder_) fail("FLAC cannot start");
    }
    ~Flac() { FLAC__stream_encoder_delete(encoder_); }

    bool encode(ByteSpan hunk, bool bigEndian, std::uint32_t blockSize, std::size_t limit, Bytes& out)
    {
        out_ = &out;
        out.clear();
        limit_ = limit;
        FLAC__stream_encoder_set_verify(encoder_, false);
        // Level 5, libFLAC's default, rather than chdman's 8: FLAC wins a hunk of a data disc
        // next to never, and at 8 trying it took half of the compressing time.
        FLAC__stream_encoder_set_compression_level(encoder_, 5);
        FLAC__stream_encoder_set_channels(encoder_, 2);
        FLAC__stream_encoder_set_bits_per_sample(encoder_, 16);
        FLAC__stream_encoder_set_sample_rate(encoder_, 44100);
        FLAC__stream_encoder_set_total_samples_estimate(encoder_, 0);
        FLAC__stream_encoder_set_streamable_subset(encoder_, false);
        FLAC__stream_encoder_set_blocksize(encoder_, blockSize);
        if (FLAC__stream_encoder_init_stream(encoder_, &writeCallback, nullptr, nullptr, nullptr, this) !=
            FLAC__STREAM_ENCODER_INIT_STATUS_OK)
            return false;
        const std::size_t frames = hunk.size() / 4;
        samples_.resize(frames * 2);
        for (std::size_t i = 0; i < frames * 2; ++i) {
            const std::uint8_t* p = hunk.data() + 2 * i;
            samples_[i] = std::int16_t(bigEndian ? be16(p) : le16(p));
        }
        const bool ok = FLAC__stream_encoder_process_interleaved(encoder_, samples_.data(), unsigned(frames));
        const bool finished = FLAC__stream_encoder_finish(encoder_);
        return ok && finished && out.size() < limit_;
    }

private:
    static FLAC__StreamEncoderWriteStatus writeCallback(const FLAC__StreamEncoder*, const FLAC__byte buffer[],
                                                        size_t bytes, uint32_t samples, uint32_t, void* data)
    {
        auto* self = static_cast<Flac*>(data);
        if (samples == 0) return FLAC__STREAM_ENCODER_WRITE_STATUS_OK;
        // Past the limit the result is not kept anyway.
        if (self->out_->size() + bytes <= self->limit_)
            self->out_->insert(self->out_->end(), buffer, buffer + bytes);
        else
            self->out_->resize(self->limit_);
        return FLAC__STREAM_ENCODER_WRITE_STATUS_OK;
    }

    FLAC__StreamEncoder* encoder_;
    std::vector<FLAC__int32> samples_;
    Bytes* out_ = nullptr;
    std::size_t limit_ = 0;
};

// The deflate and LZMA states, set up once and reset for every hunk: a reset state codes as a new
// one does, without allocating its tables again.
struct ChdHunkEncoder::Streams {
    Streams()
    {
        if (deflateInit2(&zs, 9, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) fail("Error deflateInit");
    }
    ~Streams()
    {
        deflateEnd(&zs);
        lzma_end(&lzma);
    }
    z_stream zs{};
    lzma_stream lzma = LZMA_STREAM_INIT;
};

ChdHunkEncoder::ChdHunkEncoder(std::uint32_t hunkBytes)
    : hunkBytes_(hunkBytes), streams_(std::make_unique<Streams>()), flac_(std::make_unique<Flac>())
{
}

ChdHunkEncoder::~ChdHunkEncoder() = default;

bool ChdHunkEncoder::zlib(ByteSpan hunk, Bytes& out)
{
    z_stream& zs = streams_->zs;
    deflateReset(&zs);
    out.resize(hunk.size());
    zs.next_in = const_cast<std::uint8_t*>(hunk.data());
    zs.avail_in = uInt(hunk.size());
    zs.next_out = out.data();
    zs.avail_out = uInt(out.size());
    const int code = deflate(&zs, Z_FINISH);
    out.resize(out.size() - zs.avail_out);
    return code == Z_STREAM_END && out.size() < hunk.size();
}

bool ChdHunkEncoder::lzma(ByteSpan hunk, Bytes& out)
{
    // LZMA1EXT without its flag writes no end mark: the hunk's size ends the stream. The
    // dictionary is the one chdman's decoder allocates for the hunk size.
    lzma_options_lzma options{};
    lzma_lzma_preset(&options, 9);
    std::uint32_t dict = 64u << 20;
    for (int i = 11; i <= 30; ++i) {
        if (hunkBytes_ <= (2u << i)) {
            dict = 2u << i;
            break;
        }
        if (hunkBytes_ <= (3u << i)) {
            dict = 3u << i;
            break;
        }
    }
    options.dict_size = dict;
    options.lc = 3;
    options.lp = 0;
    options.pb = 2;
    options.ext_flags = 0;
    lzma_stream& stream = streams_->lzma;
    lzma_filter filters[2] = {{LZMA_FILTER_LZMA1EXT, &options}, {LZMA_VLI_UNKNOWN, nullptr}};
    if (lzma_raw_encoder(&stream, filters) != LZMA_OK) fail("LZMA cannot start");
    out.resize(hunk.size());
    stream.next_in = hunk.data();
    stream.avail_in = hunk.size();
    stream.next_out = out.data();
    stream.avail_out = out.size();
    const lzma_ret code = lzma_code(&stream, LZMA_FINISH);
    const bool whole = code == LZMA_STREAM_END && stream.avail_in == 0;
    out.resize(out.size() - stream.avail_out);
    return whole && out.size() < hunk.size();
}

int ChdHunkEncoder::encode(ByteSpan hunk, Bytes& out)
{
    int best = -1;
    std::size_t bestSize = hunk.size();
    auto offer = [&](int slot, bool ok) {
        if (ok && trial_.size() < bestSize) {
            best = slot;
            bestSize = trial_.size();
            out.swap(trial_);
        }
    };
    offer(0, lzma(hunk, trial_));
    offer(1, zlib(hunk, trial_));
    offer(2, encodeChdHuffman(hunk, trial_));
    // FLAC in both byte orders, the smaller after its letter.
    if (hunk.size() % 4 == 0) {
        const std::uint32_t block = chdFlacBlockSize(std::uint32_t(hunk.size()), 2048);
        Bytes little, big;
        const bool l = flac_->encode(hunk, false, block, bestSize, little);
        const bool b = flac_->encode(hunk, true, block, bestSize, big);
        if (l || b) {
            const bool useBig = b && (!l || big.size() < little.size());
            Bytes& chosen = useBig ? big : little;
            trial_.assign(1, std::uint8_t(useBig ? 'B' : 'L'));
            trial_.insert(trial_.end(), chosen.begin(), chosen.end());
            offer(3, true);
        }
    }
    return best;
}

}  // namespace quill
