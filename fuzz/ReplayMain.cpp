// Runs a fuzz harness once over given inputs, without libFuzzer: every argument is a file, or a
// folder whose files (not its subfolders) are taken in name order. The first argument is the
// harness's seed folder and must hold at least one input: a replay over nothing would pass while
// checking nothing (as it once did when an ignore rule kept the disc seeds out of the
// repository). Later folders that do not exist count as empty, so a harness without regression
// inputs needs no placeholder. The harness aborts on a finding; reaching the end means every
// input passed.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace fs = std::filesystem;

int main(int argc, char** argv)
{
    std::vector<fs::path> inputs;
    for (int i = 1; i < argc; ++i) {
        const std::size_t before = inputs.size();
        fs::path arg(argv[i]);
        if (fs::is_directory(arg)) {
            std::vector<fs::path> files;
            for (const auto& entry : fs::directory_iterator(arg))
                if (entry.is_regular_file()) files.push_back(entry.path());
            std::sort(files.begin(), files.end());
            inputs.insert(inputs.end(), files.begin(), files.end());
        } else if (fs::exists(arg)) {
            inputs.push_back(arg);
        }
        if (i == 1 && inputs.size() == before) {
            std::fprintf(stderr, "no seed inputs in %s: run fuzz/make-seeds and commit its output\n", arg.c_str());
            return 1;
        }
    }
    for (const fs::path& path : inputs) {
        std::ifstream in(path, std::ios::binary);
        if (!in) {
            std::fprintf(stderr, "cannot read %s\n", path.c_str());
            return 1;
        }
        std::vector<std::uint8_t> data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::fprintf(stderr, "%s\n", path.c_str());
        LLVMFuzzerTestOneInput(data.data(), data.size());
    }
    std::fprintf(stderr, "%zu inputs passed\n", inputs.size());
    return 0;
}
