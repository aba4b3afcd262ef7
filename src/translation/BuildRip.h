// The build: turns the user's image of the game and the patch archive into the translated
// image. It runs on a worker thread of its own and talks to its caller only through IProgress.
#pragma once

#include <atomic>
#include <string>
#include <thread>

#include "BuildOptions.h"
#include "IProgress.h"
#include "base/Error.h"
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
    explicit BuildRip(BuildOptions options);
    // Waits for the worker: a build is never abandoned half-way.
    ~BuildRip() override;

    // Starts the build on a worker thread of its own; it reports to `progress` until its
    // finished().
    void start(IProgress& progress) override;
    void cancel() override;
    // Runs the build on the calling thread and returns after its finished(): for a caller that
    // has no other thread to start (a web page's worker in a build without threads).
    void runHere(IProgress& progress);

    // Waits until the worker has ended (after finished()).
    void join();

    const BuildOptions& options() const { return options_; }

    // How many texts the scripts and topic files asked for and the table lacks (the game shows
    // their ids); set when the build has written the image.
    std::size_t unmappedTexts() const { return unmappedTexts_; }

    // Creates (or empties) an output file for reading and writing, under the temporary name
    // that the build gives it.
    virtual StreamPtr createOutput(const std::string& path);

    // Throws CancelledError when cancel() was called.
    void checkCancelled() const;

protected:
    virtual int threadMain();
    virtual void build();

private:
    const BuildOptions options_;
    IProgress* progress = nullptr;
    std::thread worker;
    std::atomic<bool> cancelled{false};
    std::size_t unmappedTexts_ = 0;
    // The input is shorter than its volume says: a failure of no other kind is a damaged image.
    bool inputShort_ = false;
};

}  // namespace quill
