#include "BuildRip.h"

#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <system_error>
#include <unordered_set>

#include <fmt/format.h>
#include <fmt/printf.h>

#include "ContentRules.h"
#include "PatchArchive.h"
#include "PatchLayout.h"
#include "assembler/Assembler.h"
#include "base/Bytes.h"
#include "catalogue/CatalogueText.h"
#include "catalogue/Languages.h"
#include "patcher/Patcher.h"
#include "platform/Diagnostics.h"
#include "platform/Platform.h"
#include "sfs/sfs_block/ChdWriter.h"
#include "sfs/sfs_block/CsoTeeStream.h"
#include "sfs/sfs_block/write_cso.h"
#include "sfs/sfs_iso/Iso.h"
#include "sfs/sfs_iso/IsoBytes.h"
#include "sstring/sstring.h"
#include "stream/FileStream.h"
#include "stream/InputLimits.h"
#include "stream/MemoryStream.h"
#include "stream/PendingFile.h"
#include "texts/Translate.h"

namespace quill {

namespace {

constexpr std::size_t kFileBuffer = 8192;
constexpr int kCsoLevel = 9;

std::string messageFor(const std::string& key)
{
    return currentText(key);
}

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

// What the input file is when the build starts. A failure after that very file was cut short or
// rewritten has the change as its cause; the reader's own message ("runs past the end of the
// file", "entry shorter than its expected size") would only tell of a damaged image. A file that
// was unlinked, or replaced under its name by another file, is no cause: the build reads on from
// the file it opened.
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

// What the build works with: the table of the chosen language, the string processor whose
// mappings apply to every text as it is fetched, the patcher with the patch scripts and the
// assembler of the game scripts. Nothing touches the executable yet when it is loaded.
struct WorkingSet {
    StringProcessor processor;
    Patcher patcher;
    Assembler assembler;
    CountingTranslate translate;

    void load(FS_Entry& archive, const std::string& acro)
    {
        {
            StreamPtr table = archive.get("texts/" + acro + ".bin")->open(OpenMode::Read, false);
            checkInputSize("texts/" + acro + ".bin", table->size(), limits::kTable);
            translate.load(*table);
        }
        translate.setProcessor(&processor);
        assembler.setTranslate(&translate);
        assembler.setAsciiLiterals(true);
        patcher.setProcessor(&processor);
        loadPatchScripts(patcher, archive, acro);
        requireScriptMeaning(patcher, acro, nullptr);
    }
};

// The disc check: the image must be a PSP disc (it has "UMD_DATA.BIN") of this game (the id at
// its start), or the build stops before it writes anything of the image.
void checkDisc(Iso& source)
{
    StreamPtr umd;
    try {
        umd = source.get("UMD_DATA.BIN")->open(OpenMode::Read, false);
    } catch (const std::exception&) {
        throw DiscCheckError(messageFor("patch_error/not_psp"), FailureKind::NotImage);
    }
    // A file too short for the id is a wrong or damaged disc, not a failed read.
    if (umd->size() < 10) throw DiscCheckError(messageFor("patch_error/umd_data_short"), FailureKind::Damaged);
    Bytes idBytes = umd->readBytes(10);
    std::string id(idBytes.begin(), idBytes.end());
    // The id is ten bytes of the user's image, shown as they are unless they are controls.
    diagnostic(shownText(id));
    if (id != "ULKV-00561" && id != "ULKV-00562")
        throw DiscCheckError(fillCatalogueText(messageFor("patch_error/not_orvd"), id), FailureKind::OtherGame);
    umd->close();
}

// The user's image, read. A file that can't be read as a disc image fails as that kind,
// whatever the reader's reason, which stays the message.
std::unique_ptr<Iso> openInput(const std::string& path)
{
    try {
        return std::make_unique<Iso>(path);
    } catch (const Error& e) {
        if (e.kind() != FailureKind::Other) throw;
        throw Error(e.what(), FailureKind::NotImage);
    }
}

// The executable, patched in memory: the user's "update/BOOT.BIN" when there is one, otherwise
// the disc's own.
std::shared_ptr<MemoryStream> patchedExecutable(Iso& source, const std::string& overrides, Patcher& patcher,
                                                const std::string& acro)
{
    const std::string updateBoot = programFile(overrides, kUpdateBootName);
    Bytes exe = fileExists(updateBoot) ? readWholeFile(updateBoot, limits::kExecutable)
                                       : source.get("PSP_GAME/SYSDIR/BOOT.BIN")->read_all(limits::kExecutable);
    // A record that would land outside what the game loads, or a glyph that the font would
    // draw for another character, makes a broken game: refused before anything is written.
    ExecutableLayout layout;
    try {
        layout = readExecutableLayout(exe);
    } catch (const Error& e) {
        fail(fmt::format("{}: {}", fileExists(updateBoot) ? updateBoot : std::string("PSP_GAME/SYSDIR/BOOT.BIN"),
                         e.what()));
    }
    requireScriptMeaning(patcher, acro, &layout);
    auto executable = std::make_shared<MemoryStream>(std::move(exe));
    patcher.apply(*executable);
    return executable;
}

// The progress of writing the image, per file, and the writer's question whether to go on.
void reportWriting(Iso& target, IProgress& progress, const std::atomic<bool>& cancelled)
{
    target.write_progress = [&progress, &target, title = messageFor("patch/writting_data")](
                                Entry& e, std::uint64_t index, std::uint64_t count) {
        progress.setTitle(title);
        progress.setDescription(e.path());
        progress.setBytes(target.data_bytes_written(), target.data_bytes());
        progress.setProgress(std::int64_t(index), std::int64_t(count), 11);
    };
    // A large file (a movie) takes seconds: its bytes move the progress within it.
    target.write_bytes_progress = [&progress, &target] {
        progress.setBytes(target.data_bytes_written(), target.data_bytes());
    };
    target.cancelled = [&cancelled] { return cancelled.load(); };
}

// The translated image and, when wanted, its CSO. Both are written under temporary names (see
// PendingFile) and take their final names only when complete. With a CSO, the image's sectors
// are compressed as they are written (see CsoTeeStream), so both files are finished together. A
// failure of the CSO alone keeps the ISO, which is complete, and is reported once the ISO has its
// name.
class ImageOutputs {
public:
    using Create = std::function<StreamPtr(const std::string&)>;

    ImageOutputs(const std::string& isoPath, Create create, IProgress& progress, const std::atomic<bool>& cancelled)
        : isoPath_(isoPath), isoOut_(isoPath), create_(std::move(create)), progress_(progress), cancelled_(cancelled)
    {
        isoFile_ = create_(isoOut_.path());
    }

    // Opens the CSO beside the ISO, with the tee that feeds it while the image is written.
    void startCso(const std::string& csoPath, Iso& target)
    {
        try {
            csoOut_ = std::make_unique<PendingFile>(csoPath);
            csoFile_ = create_(csoOut_->path());
            tee_ = std::make_shared<CsoTeeStream>(isoFile_, csoFile_, kCsoLevel);
            target.laid_out = [this, checkSize = target.laid_out](std::uint64_t size) {
                if (checkSize) checkSize(size);
                if (tee_) tee_->expect_size(size);
            };
        } catch (const Error& e) {
            csoFailed(e);
        }
    }

    // Opens the CHD beside the ISO. It is compressed the same way, from the stream the CSO's tee
    // writes to when there is one; its failure too keeps the ISO (and the CSO).
    void startChd(const std::string& chdPath, Iso& target)
    {
        try {
            chdOut_ = std::make_unique<PendingFile>(chdPath);
            chdFile_ = create_(chdOut_->path());
            ChdWriteOptions options;
            options.cancelled = [this] { return cancelled_.load(); };
            chdTee_ = std::make_shared<CsoTeeStream>(
                tee_ ? StreamPtr(tee_) : isoFile_,
                [file = chdFile_, options](std::uint64_t size) -> std::unique_ptr<BlockImageWriter> {
                    return std::make_unique<ChdWriter>(*file, size, options);
                });
            target.laid_out = [this, before = target.laid_out](std::uint64_t size) {
                if (before) before(size);
                if (chdTee_) chdTee_->expect_size(size);
            };
        } catch (const Error& e) {
            chdFailed(e);
        }
    }

    void writeImage(Iso& target)
    {
        try {
            target.read_umd_data();
            target.write(chdTee_ ? StreamPtr(chdTee_) : tee_ ? StreamPtr(tee_) : isoFile_);
            isoFile_->close();
        } catch (const Error& e) {
            if (cancelled_) throw CancelledError(messageFor("patch_error/cancelled"));
            // A failed write (a full disk) names the file the user knows, not its temporary name.
            std::string message = isoOut_.withFinalName(e.what());
            if (csoOut_) message = csoOut_->withFinalName(message);
            if (chdOut_) message = chdOut_->withFinalName(message);
            if (message != e.what()) throw Error(message, e.kind());
            throw;
        }
    }

    // Ends the CSO: the blocks still with the compressor, or the whole finished ISO compressed
    // anew when the image was not written front to back.
    void finishCso(Iso& target)
    {
        if (!csoOut_) return;
        // The name first: a display that draws the new title at once draws it with this name,
        // not with the last file of the image.
        progress_.setDescription(kTranslatedCsoName);
        progress_.setTitle(messageFor("patch/writting_cso"));
        try {
            // Every block is with the compressor by now; what is left is the blocks in flight.
            const std::uint64_t isoSize = target.image_size();
            const std::int64_t blocks = std::int64_t(isoSize / kSectorSize);
            progress_.setBytes(isoSize, isoSize);
            progress_.setProgress(blocks, blocks + 1, 1);
            if (tee_->finish() == CsoTeeStream::Outcome::GivenUp) {
                tee_.reset();
                csoFile_ = create_(csoOut_->path());
                FileStream iso(isoOut_.path(), FileMode::Read, kFileBuffer);
                CsoWriteOptions options;
                options.cancelled = [this] { return cancelled_.load(); };
                // The compressor counts blocks, one sector each.
                write_cso(
                    iso, *csoFile_, kCsoLevel,
                    [this, isoSize](std::uint64_t a, std::uint64_t b) {
                        progress_.setBytes(std::min(a * kSectorSize, isoSize), isoSize);
                        progress_.setProgress(std::int64_t(a), std::int64_t(b), 1);
                    },
                    options);
            }
            csoFile_->close();
        } catch (const Error& e) {
            csoFailed(e);
        }
    }

    // Ends the CHD as finishCso ends the CSO.
    void finishChd(Iso& target)
    {
        if (!chdOut_) return;
        progress_.setTitle(messageFor("patch/writting_chd"));
        progress_.setDescription(kTranslatedChdName);
        try {
            const std::uint64_t isoSize = target.image_size();
            progress_.setBytes(isoSize, isoSize);
            if (chdTee_->finish() == CsoTeeStream::Outcome::GivenUp) {
                // The image was not written front to back: compress the finished ISO instead.
                chdTee_.reset();
                chdFile_ = create_(chdOut_->path());
                FileStream iso(isoOut_.path(), FileMode::Read, kFileBuffer);
                ChdWriteOptions options;
                options.cancelled = [this] { return cancelled_.load(); };
                write_chd(
                    iso, *chdFile_,
                    [this, isoSize](std::uint64_t a, std::uint64_t b) {
                        progress_.setBytes(std::min(a * ChdWriter::kHunkBytes, isoSize), isoSize);
                        progress_.setProgress(std::int64_t(a), std::int64_t(b), 1);
                    },
                    options);
            }
            chdFile_->close();
        } catch (const Error& e) {
            chdFailed(e);
        }
    }

    // The ISO is complete: only now does it take its final name, and then the CSO and the CHD,
    // when they are complete too.
    void commit()
    {
        isoOut_.commit();
        if (csoOut_) {
            try {
                csoOut_->commit();
            } catch (const Error& e) {
                csoFailure_ = e.what();
            }
        }
        if (chdOut_) {
            try {
                chdOut_->commit();
            } catch (const Error& e) {
                chdFailure_ = e.what();
            }
        }
        if (!csoFailure_.empty())
            throw Error(fillCatalogueText(messageFor("patch_error/cso_failed"), isoPath_) + ": " + csoFailure_);
        if (!chdFailure_.empty())
            throw Error(fillCatalogueText(messageFor("patch_error/chd_failed"), isoPath_) + ": " + chdFailure_);
    }

private:
    void csoFailed(const Error& e)
    {
        // The writers report a cancel in their own words; the user sees the catalogue's.
        if (cancelled_) throw CancelledError(messageFor("patch_error/cancelled"));
        csoFailure_ = isoOut_.withFinalName(e.what());
        if (csoOut_) csoFailure_ = csoOut_->withFinalName(csoFailure_);
        tee_.reset();
        csoFile_.reset();
        csoOut_.reset();
    }

    void chdFailed(const Error& e)
    {
        if (cancelled_) throw CancelledError(messageFor("patch_error/cancelled"));
        chdFailure_ = isoOut_.withFinalName(e.what());
        if (chdOut_) chdFailure_ = chdOut_->withFinalName(chdFailure_);
        chdTee_.reset();
        chdFile_.reset();
        chdOut_.reset();
    }

    std::string isoPath_;
    PendingFile isoOut_;
    Create create_;
    IProgress& progress_;
    const std::atomic<bool>& cancelled_;
    StreamPtr isoFile_;
    std::unique_ptr<PendingFile> csoOut_;
    StreamPtr csoFile_;
    std::shared_ptr<CsoTeeStream> tee_;
    std::string csoFailure_;
    std::unique_ptr<PendingFile> chdOut_;
    StreamPtr chdFile_;
    std::shared_ptr<CsoTeeStream> chdTee_;
    std::string chdFailure_;
};

}  // namespace

BuildRip::BuildRip(BuildOptions options) : options_(std::move(options)) {}

BuildRip::~BuildRip()
{
    join();
}

void BuildRip::start(IProgress& progress_)
{
    if (worker.joinable()) fail("The build is already running");
    diagnostic("start");
    progress = &progress_;
    try {
        worker = std::thread([this] { threadMain(); });
    } catch (const std::system_error& e) {
        fail(fmt::sprintf("Can't start the build: %s", e.what()));
    }
}

void BuildRip::cancel()
{
    cancelled = true;
}

void BuildRip::runHere(IProgress& progress_)
{
    if (worker.joinable()) fail("The build is already running");
    progress = &progress_;
    threadMain();
}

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
    const std::optional<InputState> before = InputState::of(options_.inputPath);
    try {
        build();
    } catch (const Error& e) {
        // A cancel and a failed disc check keep their own kind and message.
        const bool plain = !dynamic_cast<const CancelledError*>(&e) && !dynamic_cast<const DiscCheckError*>(&e);
        const std::optional<InputState> now = InputState::of(options_.inputPath);
        if (plain && before && now && now->changedSince(*before))
            progress->finished(std::make_exception_ptr(Error(
                fillCatalogueText(messageFor("patch_error/input_changed"), options_.inputPath) + ": " + e.what())));
        else if (plain && inputShort_ && e.kind() == FailureKind::Other)
            progress->finished(std::make_exception_ptr(Error(e.what(), FailureKind::Damaged)));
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
    // Where the outputs go and where the overrides live.
    const std::string dir = options_.outputDirectory.empty() ? programDirectory() : options_.outputDirectory;
    const std::string overrides = options_.overrideDirectory.empty() ? programDirectory() : options_.overrideDirectory;
    FS_Entry& archive = patchArchive();
    const std::string acro = currentCatalogue()->get("lang/acro");
    // A patch that lacks a part stops the build here, before any output exists, rather than
    // half-way through writing the image.
    requireForBuild(archive, acro);

    WorkingSet work;
    work.load(archive, acro);
    checkCancelled();

    progress->setTitle(messageFor("patch/initializing"));
    progress->setDescription(messageFor("patch/reading_structure"));
    ImageOutputs outputs(
        programFile(dir, kTranslatedIsoName), [this](const std::string& path) { return createOutput(path); }, *progress,
        cancelled);
    Iso target;
    const std::unique_ptr<Iso> input = openInput(options_.inputPath);
    Iso& source = *input;
    // An image shorter than its volume says (a copy cut off) fails later, wherever a file
    // reaches past its end: that failure is a damaged image.
    inputShort_ = std::uint64_t(le32(source.pvd().data() + VolumeDescriptor::VolumeSpaceSize)) * kSectorSize >
                  source.source()->size();
    checkDisc(source);
    std::shared_ptr<MemoryStream> executable = patchedExecutable(source, overrides, work.patcher, acro);
    checkCancelled();

    // The new tree mirrors the input's, with the dummy files that ripped media point to.
    std::int64_t current = 2;
    std::int64_t total = std::int64_t(source.entries().size());
    progress->setTitle(messageFor("patch/creating_structure"));
    SourceMap origins;
    auto cancelCheck = [this] { checkCancelled(); };
    copyTree(source, target.root(), target, origins, *progress, current, total, cancelCheck);
    DummyEntries dummies = addDummyEntries(target);

    // The content rules give each file its content as the writer reaches it.
    ContentRules::Inputs in;
    in.archive = &archive;
    in.programDirectory = overrides;
    in.target = &target;
    in.origins = &origins;
    in.executable = executable;
    in.translate = &work.translate;
    in.assembler = &work.assembler;
    in.dummies = dummies;
    in.ripVoices = options_.ripVoices;
    in.ripMusic = options_.ripMusic;
    in.ripSoundEffects = options_.ripSoundEffects;
    in.ripMovies = options_.ripMovies;
    in.acro = acro;
    in.progress = progress;
    in.checkCancelled = cancelCheck;
    auto rules = std::make_shared<ContentRules>(std::move(in));
    rules->current = 0;
    rules->total = std::int64_t(target.entries().size());
    target.content_provider = [rules](Entry& e, ContentRecord& c) { (*rules)(e, c); };
    reportWriting(target, *progress, cancelled);
    // A small crafted image can claim a huge one (files whose records share an extent are kept
    // shared, but other claims remain): refused once the layout is known, before any data.
    const std::optional<platform::FileInfo> inputInfo = platform::fileInfo(options_.inputPath);
    target.laid_out = [name = options_.inputPath, inputSize = inputInfo ? inputInfo->size : 0](std::uint64_t size) {
        checkOutputSize(name, inputSize, size);
    };

    if (options_.buildCso) outputs.startCso(programFile(dir, kTranslatedCsoName), target);
    if (options_.buildChd) outputs.startChd(programFile(dir, kTranslatedChdName), target);
    outputs.writeImage(target);
    unmappedTexts_ = work.translate.missing();
    outputs.finishCso(target);
    outputs.finishChd(target);
    checkCancelled();
    outputs.commit();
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
