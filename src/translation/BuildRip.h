// The build: turns the user's image of the game and the patch archive into the translated
// image. It runs on a worker thread of its own and talks to its caller only through IProgress.
#pragma once

#include <atomic>
#include <string>
#include <thread>

#include "IProgress.h"
#include "stream/Error.h"
#include "stream/Stream.h"

namespace quill {

// The image is not the expected game (no "UMD_DATA.BIN", or another disc id).
class DiscCheckError : public Error {
public:
    using Error::Error;
};

// The build stopped because cancel() asked it to.
class CancelledError : public Error {
public:
    using Error::Error;
};

class BuildRip : public IProgressAction {
public:
    explicit BuildRip(std::string inputPath);
    // Waits for the worker: a build is never abandoned half-way.
    ~BuildRip() override;

    void start(IProgress& progress) override;
    void cancel() override;
    virtual int threadMain();
    virtual void build();

    // Waits until the worker has ended (after finished()).
    void join();

    std::string inputPath;
    IProgress* progress = nullptr;
    std::thread worker;
    std::atomic<bool> cancelled{false};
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

    // How many texts the scripts and topic files asked for and the table lacks (the game shows
    // their ids); set when the build has written the image.
    std::size_t unmappedTexts = 0;

    // Creates (or empties) an output file for reading and writing, under the temporary name
    // that the build gives it.
    virtual StreamPtr createOutput(const std::string& path);

    // Throws CancelledError when cancel() was called.
    void checkCancelled() const;
};

}  // namespace quill
