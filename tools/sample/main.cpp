// make-sample-disc: writes the sample disc of the made-up game that the demo, the tests and the
// benchmarks translate, since the real game cannot be shipped.
#include <fmt/format.h>
#include <CLI/CLI.hpp>

#include "SampleDisc.h"

#ifndef QUILL_PATCH_SOURCE_DIR
// Used when the build defines no path; being relative, it resolves against the working directory.
#define QUILL_PATCH_SOURCE_DIR "patch"
#endif

int main(int argc, char** argv)
{
    CLI::App app{"make-sample-disc - writes the sample disc image of a made-up game"};
    std::string out;
    quill::sample::SampleOptions o;
    // Set before parsing, so it stays in force when --patch-dir is absent; the directory check
    // covers only a value given on the command line.
    o.patchDir = QUILL_PATCH_SOURCE_DIR;
    app.add_option("OUT", out, "The image to write (.iso)")->required();
    app.add_flag("--full", o.full, "About 1.1 GB in the proportions of a real disc, for benchmarks");
    app.add_option("--patch-dir", o.patchDir, "The patch archive's source folder")->check(CLI::ExistingDirectory);
    app.add_option("--disc-id", o.discId, "The disc id that UMD_DATA.BIN starts with");
    app.add_option("--tiny-files", o.tinyFiles, "Empty files to add, in folders of a thousand (for benchmarks)");
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        // exit prints the help or the error and returns 0 for --help; every other parse result
        // becomes status 2, which keeps usage errors apart from the 1 of a failed write.
        return app.exit(e) == 0 ? 0 : 2;
    }
    try {
        std::uint64_t size = quill::sample::writeSampleDisc(out, o);
        fmt::print("{} ({} bytes)\n", out, size);
    } catch (const std::exception& e) {
        fmt::print(stderr, "make-sample-disc: {}\n", e.what());
        return 1;
    }
    return 0;
}
