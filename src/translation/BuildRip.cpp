#include "BuildRip.h"

#include <algorithm>
#include <cstdio>
#include <optional>
#include <unordered_set>

#include <fmt/printf.h>

#include "ContentRules.h"
#include "PatchArchive.h"
#include "PatchLayout.h"
#include "assembler/Assembler.h"
#include "catalogue/CatalogueText.h"
#include "catalogue/Languages.h"
#include "patcher/Patcher.h"
#include "platform/Platform.h"
#include "sfs/sfs_iso/Iso.h"
#include "sfs/sfs_block/CsoTeeStream.h"
#include "sfs/sfs_iso/IsoBytes.h"
#include "sfs/sfs_block/write_cso.h"
#include "stream/FileStream.h"
#include "stream/MemoryStream.h"
#include "stream/PendingFile.h"
#include "texts/Translate.h"

namespace quill {

namespace {

constexpr std::size_t kFileBuffer = 8192;
constexpr int kCsoLevel = 9;

std::string messageFor(const std::string& key) { return currentText(key); }

// What the input file is when the build starts. A failure after that very file was cut short or
// rewritten has the change as its cause; the reader's own message ("runs past the end of the
// file", "entry shorter than its expected size") would only tell of a damaged image. A file that
// was unlinked, or replaced under its name by another file, is no cause: the build reads on from
// the file it opened.
// The build's table, which counts the texts that the scripts and topic files ask for and it
// lacks: each shows in the game as its id. The assembler asks has() before it fetches a text,
// the topic files' rebuild only get().
class CountingTranslate : public Translate {
public:
    bool has(const std::string& id) const override
    {
        bool found = Translate::has(id);
        if (!found) missing_.insert(id);
        return found;
    }
    std::string get(const std::string& id) const override
    {
        if (!Translate::has(id)) missing_.insert(id);
        return Translate::get(id);
    }
    std::size_t missing() const { return missing_.size(); }

private:
    mutable std::unordered_set<std::string> missing_;
};

struct InputState {
    platform::FileInfo facts;

    static std::optional<InputState> of(const std::string& path)
    {
        std::optional<platform::FileInfo> info = platform::fileInfo(path);
        if (!info) return std::nullopt;
        return InputState{*info};
    }

    bool changedSince(const InputState& before) const
    {
        return facts.device == before.facts.device && facts.fileId == before.facts.fileId &&
               (facts.size != before.facts.size || facts.modifiedNs != before.facts.modifiedNs);
    }
};

}  // namespace

BuildRip::BuildRip(std::string inputPath_) : inputPath(std::move(inputPath_)) {}

BuildRip::~BuildRip() { join(); }

void BuildRip::start(IProgress& progress_)
{
    if (worker.joinable()) fail("The build is already running");
    std::printf("start\n");
    std::fflush(stdout);
    progress = &progress_;
    worker = std::thread([this] { threadMain(); });
}

void BuildRip::cancel() { cancelled = true; }

void BuildRip::join()
{
    if (worker.joinable() && worker.get_id() != std::this_thread::get_id()) worker.join();
}

void BuildRip::checkCancelled() const
{
    if (cancelled) throw CancelledError(messageFor("patch_error/cancelled"));
}

int BuildRip::threadMain()
{
    const std::optional<InputState> before = InputState::of(inputPath);
    try {
        build();
    } catch (const Error& e) {
        // A cancel and a failed disc check keep their own kind and message.
        const bool plain = !dynamic_cast<const CancelledError*>(&e) && !dynamic_cast<const DiscCheckError*>(&e);
        const std::optional<InputState> now = InputState::of(inputPath);
        if (plain && before && now && now->changedSince(*before))
            progress->finished(std::make_exception_ptr(
                Error(fillCatalogueText(messageFor("patch_error/input_changed"), inputPath) + ": " + e.what())));
        else
            progress->finished(std::current_exception());
        return -1;
    } catch (...) {
        progress->finished(std::current_exception());
        return -1;
    }
    progress->finished(nullptr);
    return 0;
}

void BuildRip::build()
{
    // 1. Where the outputs go and where the overrides live.
    const std::string dir = outputDirectory.empty() ? programDirectory() : outputDirectory;
    const std::string overrides = overrideDirectory.empty() ? programDirectory() : overrideDirectory;
    const std::string isoPath = programFile(dir, kTranslatedIsoName);
    const std::string csoPath = programFile(dir, kTranslatedCsoName);
    FS_Entry& archive = patchArchive();
    const std::string acro = currentCatalogue()->get("lang/acro");
    // A patch that lacks a part stops the build here, before any output exists, rather than
    // half-way through writing the image.
    requireForBuild(archive, acro);

    // 2-3. The working set; texts are mapped when fetched, so the mappings of step 5 apply.
    StringProcessor processor;
    Patcher patcher;
    Assembler assembler;
    CountingTranslate translate;
    {
        StreamPtr table = archive.get("texts/" + acro + ".bin")->open(OpenMode::Read, false);
        translate.load(*table);
    }
    translate.setProcessor(&processor);
    assembler.setTranslate(&translate);
    patcher.setProcessor(&processor);

    // 4-5. The patch scripts; nothing touches the executable yet.
    loadPatchScripts(patcher, archive, acro);
    checkCancelled();

    // 6.
    progress->setTitle(messageFor("patch/initializing"));
    progress->setDescription(messageFor("patch/reading_structure"));

    // 7. The output is written under a temporary name (see PendingFile).
    PendingFile isoOut(isoPath);
    StreamPtr isoFile = createOutput(isoOut.path());

    // 8.
    Iso target;
    Iso source(inputPath);

    // 9-10. The disc check.
    StreamPtr umd;
    try {
        umd = source.get("UMD_DATA.BIN")->open(OpenMode::Read, false);
    } catch (const std::exception&) {
        throw DiscCheckError(messageFor("patch_error/not_psp"));
    }
    // A file too short for the id is a wrong or damaged disc, not a failed read.
    if (umd->size() < 10) throw DiscCheckError(messageFor("patch_error/umd_data_short"));
    Bytes idBytes = umd->readBytes(10);
    std::string id(idBytes.begin(), idBytes.end());
    std::printf("%s\n", id.c_str());
    std::fflush(stdout);
    if (id != "ULKV-00561" && id != "ULKV-00562")
        throw DiscCheckError(fillCatalogueText(messageFor("patch_error/not_orvd"), id));
    umd->close();

    // 11. The executable, patched in memory.
    const std::string updateBoot = programFile(overrides, kUpdateBootName);
    Bytes exe = fileExists(updateBoot) ? readWholeFile(updateBoot) : source.get("PSP_GAME/SYSDIR/BOOT.BIN")->read_all();
    auto executable = std::make_shared<MemoryStream>(std::move(exe));
    patcher.apply(*executable);
    checkCancelled();

    // 12-13. The new tree mirrors the input's.
    std::int64_t current = 2;
    std::int64_t total = std::int64_t(source.entries().size());
    progress->setTitle(messageFor("patch/creating_structure"));
    SourceMap origins;
    auto cancelCheck = [this] { checkCancelled(); };
    copyTree(source, target.root(), target, origins, *progress, current, total, cancelCheck);

    // 14.
    DummyEntries dummies = addDummyEntries(target);

    // 15. Content rules, then the image.
    ContentRules::Inputs in;
    in.archive = &archive;
    in.programDirectory = overrides;
    in.target = &target;
    in.origins = &origins;
    in.executable = executable;
    in.translate = &translate;
    in.assembler = &assembler;
    in.dummies = dummies;
    in.ripVoices = ripVoices;
    in.ripMusic = ripMusic;
    in.ripSoundEffects = ripSoundEffects;
    in.ripMovies = ripMovies;
    in.acro = acro;
    in.progress = progress;
    in.checkCancelled = cancelCheck;
    auto rules = std::make_shared<ContentRules>(std::move(in));
    rules->current = 0;
    rules->total = std::int64_t(target.entries().size());
    target.content_provider = [rules](Entry& e, ContentRecord& c) { (*rules)(e, c); };
    const std::string writingTitle = messageFor("patch/writting_data");
    target.write_progress = [this, &writingTitle, &target](Entry& e, std::uint64_t index, std::uint64_t count) {
        progress->setTitle(writingTitle);
        progress->setDescription(e.path());
        progress->setBytes(target.data_bytes_written(), target.data_bytes());
        progress->setProgress(std::int64_t(index), std::int64_t(count), 11);
    };
    target.cancelled = [this] { return cancelled.load(); };

    // 16 goes along with 15: with a CSO wanted, the image's sectors are compressed as they are
    // written (see CsoTeeStream), so both files are finished together.
    std::unique_ptr<PendingFile> csoOut;
    StreamPtr csoFile;
    std::shared_ptr<CsoTeeStream> tee;
    // A failure of the CSO alone: the ISO is complete and is kept, the CSO is not.
    std::string csoFailure;
    auto csoFailed = [&](const Error& e) {
        // The writers report a cancel in their own words; the user sees the catalogue's.
        if (cancelled) throw CancelledError(messageFor("patch_error/cancelled"));
        csoFailure = isoOut.withFinalName(e.what());
        if (csoOut) csoFailure = csoOut->withFinalName(csoFailure);
        tee.reset();
        csoFile.reset();
        csoOut.reset();
    };
    if (buildCso) {
        try {
            csoOut = std::make_unique<PendingFile>(csoPath);
            csoFile = createOutput(csoOut->path());
            tee = std::make_shared<CsoTeeStream>(isoFile, csoFile, kCsoLevel);
            target.laid_out = [&tee](std::uint64_t size) {
                if (tee) tee->expect_size(size);
            };
        } catch (const Error& e) {
            csoFailed(e);
        }
    }
    try {
        target.read_umd_data();
        target.write(tee ? tee : isoFile);
        isoFile->close();
        unmappedTexts = translate.missing();
    } catch (const Error& e) {
        if (cancelled) throw CancelledError(messageFor("patch_error/cancelled"));
        // A failed write (a full disk) names the file the user knows, not its temporary name.
        std::string message = isoOut.withFinalName(e.what());
        if (csoOut) message = csoOut->withFinalName(message);
        if (message != e.what()) throw Error(message);
        throw;
    }

    if (csoOut) {
        progress->setTitle(messageFor("patch/writting_cso"));
        progress->setDescription(kTranslatedCsoName);
        try {
            // Every block is with the compressor by now; what is left is the blocks in flight.
            const std::uint64_t isoSize = target.image_size();
            const std::int64_t blocks = std::int64_t(isoSize / kSectorSize);
            progress->setBytes(isoSize, isoSize);
            progress->setProgress(blocks, blocks + 1, 1);
            if (tee->finish() == CsoTeeStream::Outcome::GivenUp) {
                // The image was not written front to back: compress the finished ISO instead.
                tee.reset();
                csoFile = createOutput(csoOut->path());
                FileStream iso(isoOut.path(), FileMode::Read, kFileBuffer);
                CsoWriteOptions options;
                options.cancelled = [this] { return cancelled.load(); };
                // The compressor counts blocks, one sector each.
                write_cso(
                    iso, *csoFile, kCsoLevel,
                    [this, isoSize](std::uint64_t a, std::uint64_t b) {
                        progress->setBytes(std::min(a * kSectorSize, isoSize), isoSize);
                        progress->setProgress(std::int64_t(a), std::int64_t(b), 1);
                    },
                    options);
            }
            csoFile->close();
        } catch (const Error& e) {
            csoFailed(e);
        }
    }
    checkCancelled();

    // The ISO is complete: only now does it take its final name, and then the CSO, when it is
    // complete too.
    isoOut.commit();
    if (csoOut) {
        try {
            csoOut->commit();
        } catch (const Error& e) {
            csoFailure = e.what();
        }
    }
    if (!csoFailure.empty())
        throw Error(fillCatalogueText(messageFor("patch_error/cso_failed"), isoPath) + ": " + csoFailure);
}

StreamPtr BuildRip::createOutput(const std::string& path)
{
    // The temporary file is new and empty when the build first opens it; it is then opened as it
    // is, since emptying a file again makes ext4 write the whole of it out when it is closed (as
    // it does for any file rewritten in place), which would keep the build waiting on the disk.
    // The bytes go on to the disk as they are written: renaming the finished file over an
    // earlier output makes ext4 write out what is left of it there and then.
    const std::optional<platform::FileInfo> info = platform::fileInfo(path);
    const bool empty = info && info->kind == platform::FileKind::File && info->size == 0;
    auto file = std::make_shared<FileStream>(path, empty ? FileMode::ReadWrite : FileMode::ReadWriteNew, kFileBuffer);
    file->write_behind();
    return file;
}

}  // namespace quill
