#include "lzma_decode.h"

#include <lzma.h>

#include <algorithm>
#include <memory>

#include <fmt/printf.h>

#include "base/Error.h"

namespace quill {

namespace {

constexpr std::size_t kPropertiesSize = 5;
constexpr std::size_t kAloneHeaderSize = 13;  // properties + 64-bit uncompressed size

// lzma_properties_decode allocates the options with malloc; they are released with free.
struct FreeDeleter {
    void operator()(void* p) const { std::free(p); }
};

}  // namespace

Bytes lzma_decode(ByteSpan input, std::uint64_t out_size)
{
    // Without the five properties bytes there is nothing to configure a decoder with.
    if (input.size() < kPropertiesSize) fail("Invalid LZMA header");

    lzma_filter filters[2] = {{LZMA_FILTER_LZMA1EXT, nullptr}, {LZMA_VLI_UNKNOWN, nullptr}};
    if (lzma_properties_decode(&filters[0], nullptr, input.data(), kPropertiesSize) != LZMA_OK)
        fail("Invalid LZMA header");
    std::unique_ptr<lzma_options_lzma, FreeDeleter> options(static_cast<lzma_options_lzma*>(filters[0].options));

    std::size_t headerSize = kPropertiesSize;
    if (out_size == kLzmaSizeFromHeader) {
        if (input.size() < kAloneHeaderSize) fail("Invalid LZMA header");
        out_size = le32(input.data() + kPropertiesSize);
        headerSize = kAloneHeaderSize;
    }
    // The size comes from the file; it must not size an arbitrary allocation.
    if (out_size > kLzmaMaxOutput) fail(fmt::sprintf("Too big output %d", out_size));

    // The dictionary size is also taken from the file, and liblzma allocates it whole. A
    // dictionary larger than the output can never be referenced, so it is capped there.
    options->dict_size = std::uint32_t(std::clamp<std::uint64_t>(
        options->dict_size, LZMA_DICT_SIZE_MIN, std::max<std::uint64_t>(out_size, LZMA_DICT_SIZE_MIN)));
    // The stream must end exactly where the output does; an end marker may follow the last
    // byte, as some encoders write one even when the size is known.
    lzma_set_ext_size(*options, out_size);
    options->ext_flags = LZMA_LZMA1EXT_ALLOW_EOPM;

    Bytes out(static_cast<std::size_t>(out_size));
    std::uint8_t none;  // liblzma wants a buffer even for an empty output
    std::size_t inPos = headerSize;
    std::size_t outPos = 0;
    lzma_ret result = lzma_raw_buffer_decode(filters, nullptr, input.data(), &inPos, input.size(),
                                             out.empty() ? &none : out.data(), &outPos, out.size());
    if (result == LZMA_OK && outPos != out.size()) result = LZMA_BUF_ERROR;
    if (result != LZMA_OK) fail(fmt::sprintf("Can't decode buffer %d", int(result)));
    return out;
}

}  // namespace quill
