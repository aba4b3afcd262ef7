// Fuzz harness for the executable's patch scripts: any input is parsed as a script (with a
// string processor that learns its #map lines) and, when it parses, applied to an executable of
// 1.1 MiB, large enough for the addresses of the shipped scripts. Each step ends in its result or
// a quill::Error, and applying never changes the executable's size.
// Seed corpus: seeds/patch_script (the shipped scripts of patch/exe).
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "base/Error.h"
#include "patcher/Patcher.h"
#include "stream/MemoryStream.h"
#include "texts/StringProcessor.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace quill;
    // Failing records print a line each.
    static bool quiet = std::freopen("/dev/null", "w", stdout) != nullptr;
    (void)quiet;
    constexpr std::size_t kExeSize = 0x118000;
    StringProcessor processor;
    Patcher patcher;
    patcher.setProcessor(&processor);
    MemoryStream script(Bytes(data, data + size));
    try {
        patcher.parse(script);
    } catch (const Error&) {
        return 0;
    }
    MemoryStream exe(Bytes(kExeSize, 0));
    try {
        patcher.apply(exe);
    } catch (const Error&) {
    }
    if (exe.size() != kExeSize) std::abort();
    try {
        (void)processor.process("¡Hola, señor! ¿Qué tal?");
    } catch (const Error&) {
    }
    return 0;
}
