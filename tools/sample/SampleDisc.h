// The sample disc: an original image of a made-up game with the structure of the real one (disc
// id, executable, firmware-update folder, scripts, topic files, movies, music, sound effects,
// voices, pictures), for the demo, the tests and the benchmarks.
#pragma once

#include <cstdint>
#include <string>

namespace quill::sample {

struct SampleOptions {
    // The source folder of the patch archive (patch/ of the repository).
    std::string patchDir;
    // About 1.1 GB in the proportions of a real disc, instead of a few megabytes.
    bool full = false;
    // The disc id that UMD_DATA.BIN starts with.
    std::string discId = "ULKV-00561";
    // Empty files added in folders of a thousand (a million for the benchmark of many entries).
    std::uint64_t tinyFiles = 0;
};

// Writes the image; returns its size in bytes.
std::uint64_t writeSampleDisc(const std::string& outPath, const SampleOptions& options);

}  // namespace quill::sample
