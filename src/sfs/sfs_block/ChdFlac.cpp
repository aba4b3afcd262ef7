/*
 * Decodes hunks stored as bare FLAC frames, which libFLAC accepts only behind a stream header.
 * FlacReader makes that header up and feeds it and the frames to the decoder through callbacks,
 * which fill the caller's buffer and share their progress in its members. FlacCodec takes the byte
 * order from the hunk's first byte. CdFlacCodec decodes the sectors first, since only the count of
 * bytes the frames took tells where the deflated subcode starts, then joins both into frames.
 */
#include "ChdFlac.h"

#include <FLAC/stream_decoder.h>

#include <cstring>

#include "ChdCdCodec.h"

namespace quill {

namespace {

// A STREAMINFO block for 44.1 kHz, 2 channels of 16 bits, with the block size put in: the header
// the stored frames were cut from.
constexpr std::size_t kFlacHeaderSize = 0x2a;

// Decodes FLAC frames from memory after a made-up header, writing the samples interleaved with
// the byte order asked for, and tells how many bytes of the frames it took.
class FlacReader {
public:
    FlacReader() : decoder_(FLAC__stream_decoder_new())
    {
        if (!decoder_) throw ChdCodecError("FLAC cannot start");
    }
    ~FlacReader() { FLAC__stream_decoder_delete(decoder_); }
    // A copy would delete the same decoder twice.
    FlacReader(const FlacReader&) = delete;
    FlacReader& operator=(const FlacReader&) = delete;

    // Returns the bytes of `in` that the frames took.
    std::size_t decode(ByteSpan in, std::uint32_t blockSize, bool bigEndian, MutableByteSpan out)
    {
        // Fields left at zero, such as the frame sizes, the sample count and the MD5, mean
        // "unknown" in STREAMINFO.
        std::memset(header_, 0, sizeof header_);
        std::memcpy(header_, "fLaC", 4);
        header_[4] = 0x80;  // STREAMINFO, the last metadata block
        header_[7] = 0x22;
        // Smallest and largest block size, both the same and big-endian: 2352 is 0x0930, so the
        // four bytes are 09 30 09 30.
        header_[8] = header_[10] = std::uint8_t(blockSize >> 8);
        header_[9] = header_[11] = std::uint8_t(blockSize);
        // 44100 Hz in 20 bits, 2 channels less one in 3, 16 bits less one in 5.
        header_[0x12] = 0x0A;
        header_[0x13] = 0xC4;
        // 44100 is 0x0AC44, so this byte holds its last four bits, 0100, then 001 for two channels
        // and the leading 0 of 01111; the next byte starts with the 1111 left over.
        header_[0x14] = 0x42;
        header_[0x15] = 0xF0;
        in_ = in;
        position_ = 0;
        out_ = out;
        written_ = 0;
        bigEndian_ = bigEndian;
        failed_ = false;
        if (FLAC__stream_decoder_init_stream(decoder_, &readCallback, nullptr, &tellCallback, nullptr, nullptr,
                                             &writeCallback, nullptr, &errorCallback,
                                             this) != FLAC__STREAM_DECODER_INIT_STATUS_OK)
            throw ChdCodecError("FLAC cannot start");
        // Finishes the decoder on every way out from here, throws included, because it must be
        // finished before the next hunk can initialize it again.
        struct Finish {
            FLAC__StreamDecoder* d;
            ~Finish() { FLAC__stream_decoder_finish(d); }
        } finish{decoder_};
        if (!FLAC__stream_decoder_process_until_end_of_metadata(decoder_)) throw ChdCodecError("damaged FLAC data");
        while (written_ < out_.size()) {
            // The callbacks are called from C code, so they set failed_ instead of throwing. After
            // an error the decoder may look for the next frame and still report success, hence
            // both tests.
            if (!FLAC__stream_decoder_process_single(decoder_) || failed_) throw ChdCodecError("damaged FLAC data");
            // At the end of the input process_single goes on returning true without writing, so
            // without this test a short stream would loop forever.
            if (FLAC__stream_decoder_get_state(decoder_) == FLAC__STREAM_DECODER_END_OF_STREAM &&
                written_ < out_.size())
                throw ChdCodecError("its FLAC data ends early");
        }
        FLAC__uint64 at = 0;
        // The decoder works this out from tellCallback less the bytes it has read but not used, so
        // it is the end of the last frame decoded. It counts the made-up header: position 1042
        // means 1000 bytes of frames.
        if (!FLAC__stream_decoder_get_decode_position(decoder_, &at) || at < kFlacHeaderSize)
            throw ChdCodecError("damaged FLAC data");
        return std::size_t(at - kFlacHeaderSize);
    }

private:
    static FLAC__StreamDecoderReadStatus readCallback(const FLAC__StreamDecoder*, FLAC__byte buffer[], size_t* bytes,
                                                      void* data)
    {
        auto* self = static_cast<FlacReader*>(data);
        const std::size_t total = kFlacHeaderSize + self->in_.size();
        std::size_t n = 0;
        // Header and frames read as one stream: position 41 is the header's last byte, 42 the
        // first byte of in_.
        while (n < *bytes && self->position_ < total) {
            buffer[n++] = self->position_ < kFlacHeaderSize ? self->header_[self->position_]
                                                            : self->in_[self->position_ - kFlacHeaderSize];
            ++self->position_;
        }
        *bytes = n;
        return n == 0 ? FLAC__STREAM_DECODER_READ_STATUS_END_OF_STREAM : FLAC__STREAM_DECODER_READ_STATUS_CONTINUE;
    }
    static FLAC__StreamDecoderTellStatus tellCallback(const FLAC__StreamDecoder*, FLAC__uint64* offset, void* data)
    {
        *offset = static_cast<FlacReader*>(data)->position_;
        return FLAC__STREAM_DECODER_TELL_STATUS_OK;
    }
    static FLAC__StreamDecoderWriteStatus writeCallback(const FLAC__StreamDecoder*, const FLAC__Frame* frame,
                                                        const FLAC__int32* const buffer[], void* data)
    {
        auto* self = static_cast<FlacReader*>(data);
        // Each frame states its own format whatever the header says; buffer[1] exists only with a
        // second channel, and each sample must fit 16 bits.
        if (frame->header.channels != 2 || frame->header.bits_per_sample != 16) {
            self->failed_ = true;
            return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
        }
        // Samples past the hunk are dropped, as the hunk's own size says where it ends.
        for (unsigned i = 0; i < frame->header.blocksize && self->written_ + 4 <= self->out_.size(); ++i) {
            for (int c = 0; c < 2; ++c) {
                // Keeps the two's complement bits: -2 becomes 0xFFFE, stored as FF FE big-endian
                // or FE FF little-endian.
                const auto sample = std::uint16_t(buffer[c][i]);
                std::uint8_t* p = self->out_.data() + self->written_ + 2 * c;
                if (self->bigEndian_)
                    putBe16(p, sample);
                else
                    putLe16(p, sample);
            }
            self->written_ += 4;
        }
        return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
    }
    static void errorCallback(const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus, void* data)
    {
        static_cast<FlacReader*>(data)->failed_ = true;
    }

    FLAC__StreamDecoder* decoder_;
    std::uint8_t header_[kFlacHeaderSize];
    // in_ and out_ only view the caller's memory, which has to last as long as the decode call.
    ByteSpan in_;
    std::size_t position_ = 0;
    MutableByteSpan out_;
    std::size_t written_ = 0;
    bool bigEndian_ = false;
    bool failed_ = false;
};

class FlacCodec : public ChdCodec {
public:
    void decode(ByteSpan in, MutableByteSpan out) override
    {
        if (in.empty() || (in[0] != 'L' && in[0] != 'B')) throw ChdCodecError("damaged FLAC data");
        // Samples are written 4 bytes at a time, so a remainder could never be filled.
        if (out.size() % 4 != 0) throw ChdCodecError("a hunk of whole stereo samples is needed for FLAC");
        reader_.decode(in.subspan(1), chdFlacBlockSize(std::uint32_t(out.size()), 2048), in[0] == 'B', out);
    }

private:
    FlacReader reader_;
};

class CdFlacCodec : public ChdCodec {
public:
    CdFlacCodec() : subcode_(makeZlibCodec()) {}

    void decode(ByteSpan in, MutableByteSpan out) override
    {
        const std::uint32_t frames = std::uint32_t(out.size() / kCdFrameBytes);
        const std::size_t sectors = std::size_t(frames) * kCdSectorBytes;
        buffer_.resize(std::size_t(frames) * kCdFrameBytes);
        // CD samples are always big-endian here, with no order byte in front. Eight frames have
        // 18816 sector bytes, or 4704 stereo samples, halved once to blocks of 2352.
        const std::size_t used = reader_.decode(in, chdFlacBlockSize(std::uint32_t(sectors), kCdSectorBytes), true,
                                                MutableByteSpan(buffer_.data(), sectors));
        if (used > in.size()) throw ChdCodecError("its FLAC data ends early");
        subcode_->decode(in.subspan(used),
                         MutableByteSpan(buffer_.data() + sectors, std::size_t(frames) * kCdSubcodeBytes));
        joinCdFrames(buffer_.data(), frames, out.data());
    }

private:
    FlacReader reader_;
    std::unique_ptr<ChdCodec> subcode_;
    Bytes buffer_;
};

}  // namespace

std::uint32_t chdFlacBlockSize(std::uint32_t bytes, std::uint32_t limit)
{
    // A stereo sample is 4 bytes. The size is halved until it fits, not cut to the limit: 10000
    // bytes are 2500 samples, which a limit of 2048 turns into 1250.
    std::uint32_t size = bytes / 4;
    while (size > limit) size /= 2;
    return size;
}

std::unique_ptr<ChdCodec> makeFlacCodec()
{
    return std::make_unique<FlacCodec>();
}
std::unique_ptr<ChdCodec> makeCdFlacCodec()
{
    return std::make_unique<CdFlacCodec>();
}

}  // namespace quill
