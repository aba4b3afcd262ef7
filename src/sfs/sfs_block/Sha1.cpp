/*
 * Hashes a message fed in pieces of any size: update() cuts it into 64-byte blocks and block()
 * folds each one into the five-word state. Bytes short of a block wait in buffer_, fewer than 64
 * of them between calls. finish() pads through update() itself, so it changes the state and must
 * come last.
 */
#include "Sha1.h"

#include <cstring>

namespace quill {

namespace {

std::uint32_t rotl(std::uint32_t x, int n)
{
    // n must stay between 1 and 31, since a shift by 32 is undefined.
    return (x << n) | (x >> (32 - n));
}

}  // namespace

Sha1::Sha1() : state_{0x67452301u, 0xEFCDAB89u, 0x98BADCFEu, 0x10325476u, 0xC3D2E1F0u} {}

void Sha1::block(const std::uint8_t* p)
{
    std::uint32_t w[80];
    for (int i = 0; i < 16; ++i) w[i] = be32(p + 4 * i);
    for (int i = 16; i < 80; ++i) w[i] = rotl(w[i - 3] ^ w[i - 8] ^ w[i - 14] ^ w[i - 16], 1);
    std::uint32_t a = state_[0], b = state_[1], c = state_[2], d = state_[3], e = state_[4];
    for (int i = 0; i < 80; ++i) {
        std::uint32_t f, k;
        if (i < 20) {
            f = (b & c) | (~b & d);
            k = 0x5A827999u;
        } else if (i < 40) {
            f = b ^ c ^ d;
            k = 0x6ED9EBA1u;
        } else if (i < 60) {
            f = (b & c) | (b & d) | (c & d);
            k = 0x8F1BBCDCu;
        } else {
            f = b ^ c ^ d;
            k = 0xCA62C1D6u;
        }
        const std::uint32_t t = rotl(a, 5) + f + e + k + w[i];
        e = d;
        d = c;
        c = rotl(b, 30);
        b = a;
        a = t;
    }
    state_[0] += a;
    state_[1] += b;
    state_[2] += c;
    state_[3] += d;
    state_[4] += e;
}

void Sha1::update(ByteSpan data)
{
    // An empty span may have no data pointer, which memcpy must not be given.
    if (data.empty()) return;
    length_ += data.size();
    std::size_t i = 0;
    // Bytes left by an earlier call come first in the message, so the open block is filled before
    // whole blocks are hashed straight from data.
    if (buffered_ > 0) {
        const std::size_t n = std::min(data.size(), sizeof buffer_ - buffered_);
        std::memcpy(buffer_ + buffered_, data.data(), n);
        buffered_ += n;
        i = n;
        if (buffered_ < sizeof buffer_) return;
        block(buffer_);
        buffered_ = 0;
    }
    for (; i + 64 <= data.size(); i += 64) block(data.data() + i);
    std::memcpy(buffer_, data.data() + i, data.size() - i);
    buffered_ = data.size() - i;
}

Sha1::Digest Sha1::finish()
{
    // Taken before the padding, which update() adds to length_ as well.
    const std::uint64_t bits = length_ * 8;
    // The message ends in a one bit, zeros up to 56 bytes of a block, and its length in bits.
    std::uint8_t pad[72] = {0x80};
    // The length needs 8 bytes of its own, so 3 buffered bytes take 53 of padding and end at 64,
    // while 60 take 60 and spill into a second block, ending at 128.
    const std::size_t padLength = (buffered_ < 56 ? 56 : 120) - buffered_;
    for (int i = 0; i < 8; ++i) pad[padLength + i] = std::uint8_t(bits >> (56 - 8 * i));
    update(ByteSpan(pad, padLength + 8));
    Digest out;
    for (int i = 0; i < 5; ++i) putBe32(out.data() + 4 * i, state_[i]);
    return out;
}

Sha1::Digest Sha1::of(ByteSpan data)
{
    Sha1 sha;
    sha.update(data);
    return sha.finish();
}

std::string Sha1::hex(const Digest& digest)
{
    static const char kDigits[] = "0123456789abcdef";
    std::string out;
    for (std::uint8_t b : digest) {
        out += kDigits[b >> 4];
        out += kDigits[b & 15];
    }
    return out;
}

}  // namespace quill
