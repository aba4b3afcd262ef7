// What one build is asked to do: which image it reads, what it writes and where, and where the
// player's override files are. A plain value that a front end fills (from its check boxes, its
// command line or its page) and hands to the build whole.
#pragma once

#include <string>
#include <utility>

namespace quill {

struct BuildOptions {
    BuildOptions() = default;
    // Implicit, so that a build of an image with every other choice at its default reads
    // `BuildRip build(path)`.
    BuildOptions(std::string inputPath) : inputPath(std::move(inputPath)) {}

    std::string inputPath;
    bool buildCso = false;
    bool buildChd = false;
    bool ripVoices = false;
    bool ripMusic = false;
    bool ripSoundEffects = false;
    bool ripMovies = false;
    // Where the outputs go; empty means the program directory.
    std::string outputDirectory;
    // Where the override files ("update/", "rickroll.adx") are looked up; empty means the
    // program directory. Apart from the outputs' place, since a user who sends the outputs
    // elsewhere has not moved the overrides there.
    std::string overrideDirectory;

    bool operator==(const BuildOptions&) const = default;
};

}  // namespace quill
