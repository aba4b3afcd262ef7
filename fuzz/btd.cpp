// Fuzz harness for topic files: any input reads into a record whose written form starts with
// the input's first 2952 bytes, and whose dump can be made. Seed corpus: seeds/btd.
#include <algorithm>
#include <cstdint>
#include <cstdlib>

#include "btd/BTD.h"
#include "stream/MemoryStream.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    quill::MemoryStream in(quill::Bytes(data, data + size));
    quill::BTD btd = quill::BTD::read(in);
    quill::MemoryStream out;
    btd.write(out);
    std::size_t kept = std::min(size, quill::BTD::kSize);
    if (out.data().size() != quill::BTD::kSize || !std::equal(data, data + kept, out.data().begin())) std::abort();
    (void)btd.toString();
    for (auto& topic : btd.topics())
        for (auto& question : topic.questions()) question.setText(topic.setName(question.getTag()));
    return 0;
}
