// quill iso ls|cat|rebuild, quill cso compress|decompress and quill chd info|decompress: the
// disc-image tools. Every command reads a plain ISO image, a CSO, ZSO, DAX or CHD file or a CVMH
// container alike.
#include <filesystem>
#include <map>
#include <memory>
#include <unordered_map>

#include <fmt/format.h>
#include <fmt/printf.h>
#include <CLI/CLI.hpp>

#include "base/Error.h"
#include "commands.h"
#include "common.h"
#include "platform/Platform.h"
#include "sfs/sfs_block/BlockImageStream.h"
#include "sfs/sfs_block/ChdCodec.h"
#include "sfs/sfs_block/ChdImage.h"
#include "sfs/sfs_block/ChdWriter.h"
#include "sfs/sfs_block/DiscContainers.h"
#include "sfs/sfs_block/Sha1.h"
#include "sfs/sfs_block/write_cso.h"
#include "sfs/sfs_iso/FS_Entry_Latent.h"
#include "sfs/sfs_iso/Folder.h"
#include "sfs/sfs_iso/Iso.h"
#include "sstring/sstring.h"
#include "stream/FileStream.h"
#include "stream/PendingFile.h"

namespace quill::cli {

namespace {

// Refuses to write over the input: the new file would take the place of the only copy.
void checkDistinct(const std::string& in, const std::string& out)
{
    std::error_code ec;
    if (std::filesystem::exists(platform::fsPath(out), ec) &&
        std::filesystem::equivalent(platform::fsPath(in), platform::fsPath(out), ec))
        fail(fmt::sprintf("'%s' is the input; choose another output file", out));
}

void listImage(const std::string& image)
{
    Iso iso(image);
    std::string text;
    for (const EntryPtr& e : iso.entries()) {
        if (e.get() == &iso.root()) continue;
        // Sizes and sectors are unsigned fields of the record, whatever a crafted image holds.
        text += fmt::format("{}\t{}\t{}\n", shownText(e->path()), e->record().data_length, e->record().extent);
        if (text.size() > (1u << 16)) {
            writeStdout(toBytes(text));
            text.clear();
        }
    }
    writeStdout(toBytes(text));
}

// The path of the image's file that `path` names but for the case of its letters or the version
// (";1") that ISO 9660 names carry, or empty.
std::string nearName(Iso& iso, const std::string& path)
{
    const std::string wanted = toLowerAscii(startsWith(path, "/") ? path : "/" + path);
    for (const EntryPtr& e : iso.entries()) {
        const std::string candidate = e->path();
        std::string lower = toLowerAscii(candidate);
        const std::size_t version = lower.rfind(';');
        if (lower == wanted || (version != std::string::npos && lower.substr(0, version) == wanted)) return candidate;
    }
    return {};
}

void catFile(const std::string& image, const std::string& path)
{
    Iso iso(image);
    FS_EntryPtr entry;
    try {
        entry = iso.get(path);
    } catch (const Error& e) {
        // Names must match exactly, and a player types them as a file manager shows them: the
        // message says which file was asked for and which one the image has instead.
        const std::string near = nearName(iso, path);
        const std::string missing = fmt::sprintf("no '%s' in the image", path);
        if (!near.empty()) fail(fmt::sprintf("%s (%s; '%s' differs only in case or version)", e.what(), missing, near));
        // A folder on the way was missing: the message names only that folder.
        const std::size_t slash = platform::lastSeparator(path);
        if (slash != std::string::npos && slash != 0) fail(fmt::sprintf("%s (%s)", e.what(), missing));
        throw;
    }
    if (!entry || !entry->is_file()) fail(fmt::sprintf("'%s' is not a file", path));
    StreamPtr in = entry->open(OpenMode::Read, false);
    Bytes chunk(1 << 20);
    for (;;) {
        std::size_t got = in->read(chunk);
        if (got == 0) break;
        writeStdout(ByteSpan(chunk.data(), got));
    }
}

// Copies the tree of `from` under `to` in pre-order, the order in which the build copies a
// disc, remembering the source of every new file.
void copyTree(Entry& from, Entry& to, Iso& image, std::unordered_map<Entry*, EntryPtr>& sources)
{
    for (const EntryPtr& child : from.child_entries()) {
        if (child->is_dir()) {
            auto folder = Folder::make(child->name(), image);
            to.add_child(folder);
            copyTree(*child, *folder, image, sources);
        } else {
            EntryPtr file = Entry::make(child->name(), image);
            to.add_child(file);
            sources[file.get()] = child;
        }
    }
}

void rebuildImage(const std::string& input, const std::string& output)
{
    checkDistinct(input, output);
    Iso source(input);
    Iso image;
    std::unordered_map<Entry*, EntryPtr> sources;
    copyTree(source.root(), image.root(), image, sources);

    // Files that share an extent on the input (hard links, ripped media, records of one extent
    // with different lengths) share one on the output too: the longest of them (the first one
    // created among equals) carries the data, the others link to it, to its whole or to its
    // start.
    std::map<std::uint32_t, Entry*> carriers;
    for (const EntryPtr& e : image.file_entries()) {
        const DirectoryRecord& r = sources.at(e.get())->record();
        if (r.data_length == 0) continue;
        auto [it, added] = carriers.try_emplace(r.extent, e.get());
        if (!added && sources.at(it->second)->record().data_length < r.data_length) it->second = e.get();
    }
    image.content_provider = [&](Entry& entry, ContentRecord& content) {
        const EntryPtr& from = sources.at(&entry);
        const DirectoryRecord& r = from->record();
        content.date = decodeRecordDate(r.date);
        if (r.data_length > 0) {
            Entry* carrier = carriers.at(r.extent);
            if (carrier != &entry) {
                content.linked = carrier;
                content.length = r.data_length;
                content.linked_prefix = r.data_length < sources.at(carrier)->record().data_length;
                return;
            }
        }
        content.data = std::make_shared<FS_Entry_Latent>(from);
        content.length = content.data->size();
    };
    const std::uint64_t inputSize = platform::fileInfo(input) ? platform::fileInfo(input)->size : 0;
    image.laid_out = [&](std::uint64_t size) { checkOutputSize(input, inputSize, size); };
    ProgressLine progress("Writing");
    image.write_progress = [&](Entry&, std::uint64_t index, std::uint64_t count) { progress.update(index, count); };

    // Written under a temporary name: a failure, or a request to end the process, leaves any
    // earlier file of the name as it was.
    PendingFile pending(output);
    std::shared_ptr<FileStream> out = pending.open();
    image.read_umd_data();
    image.write(out);
    out->close();
    pending.commit();
    progress.finish();
}

void compressImage(const std::string& input, const std::string& output, int level, unsigned threads)
{
    checkDistinct(input, output);
    StreamPtr in =
        readingFile(input, [&] { return Iso::unwrap(std::make_shared<FileStream>(input, FileMode::Read, 1 << 16)); });
    // The format keeps whole blocks only: a partial last sector would be lost without a word.
    if (in->size() % 2048 != 0) fail(fmt::sprintf("'%s' is not a whole number of 2048-byte sectors", input));
    ProgressLine progress("Compressing");
    PendingFile pending(output);
    std::shared_ptr<FileStream> out = pending.open();
    // An input cut short while it is read (another program truncating it) is named.
    readingFile(input, [&] {
        write_cso(
            *in, *out, level, [&](std::uint64_t current, std::uint64_t total) { progress.update(current, total); },
            CsoWriteOptions{threads, {}});
    });
    out->close();
    pending.commit();
    progress.finish();
}

// Writes the plain image that the input holds. A compressed image is decoded on every core, a
// decoder per thread, in groups of blocks written in order; anything else is copied as it reads.
void decompressImage(const std::string& input, const std::string& output, unsigned threads)
{
    checkDistinct(input, output);
    // Unbuffered: the decoding threads read their blocks at places far apart, so a buffer
    // would be filled afresh for nearly every block.
    StreamPtr in = readingFile(input, [&] { return Iso::unwrap(std::make_shared<FileStream>(input, FileMode::Read)); });
    const std::uint64_t total = in->size();
    ProgressLine progress("Decompressing");
    PendingFile pending(output);
    {
        std::shared_ptr<FileStream> stream = pending.open();
        FileStream& out = *stream;
        if (auto* blocks = dynamic_cast<BlockImageStream*>(in.get())) {
            const BlockImage& image = blocks->image();
            // The blocks hold the image up to their end; a size past them cannot be decoded.
            std::uint64_t decoded = 0;
            BlockReadAhead ahead(blocks->image_ptr(), threads);
            while (const BlockReadAhead::Group* group = ahead.next()) {
                out.write(group->data);
                decoded += group->data.size();
                progress.update(decoded, total);
            }
            if (decoded < image.size()) fail("Invalid CSO sector");
        } else {
            Bytes chunk(1 << 20);
            std::uint64_t copied = 0;
            while (std::size_t got = in->read(chunk)) {
                out.write(ByteSpan(chunk.data(), got));
                copied += got;
                progress.update(copied, total);
            }
        }
        out.close();
    }
    pending.commit();
    progress.finish();
}

void compressChd(const std::string& input, const std::string& output, unsigned threads)
{
    checkDistinct(input, output);
    StreamPtr in =
        readingFile(input, [&] { return Iso::unwrap(std::make_shared<FileStream>(input, FileMode::Read, 1 << 16)); });
    ProgressLine progress("Compressing");
    // Written under a temporary name, as every output: a failure leaves an earlier file as it was.
    PendingFile pending(output);
    std::shared_ptr<FileStream> out = pending.open();
    readingFile(input, [&] {
        write_chd(
            *in, *out, [&](std::uint64_t current, std::uint64_t total) { progress.update(current, total); },
            ChdWriteOptions{threads, {}});
    });
    out->close();
    pending.commit();
    progress.finish();
}

// What a player compares with a listing of the disc: the layout, the hunks and their codecs, the
// header's checksums, and the SHA-1 of the 2048-byte sectors it holds, which is the ISO's.
void chdInfo(const std::string& input, unsigned threads)
{
    StreamPtr file = std::make_shared<FileStream>(input, FileMode::Read);
    BlockImagePtr opened = openBlockImage(file);
    auto chd = std::dynamic_pointer_cast<const ChdImage>(opened);
    if (!chd) fail(fmt::sprintf("'%s' is not a CHD image", input));
    const ChdHeader& h = chd->header();
    const ChdLayout& layout = chd->layout();
    std::string text;
    if (layout.kind == ChdLayout::Kind::Dvd)
        text += "Layout:        DVD\n";
    else if (layout.kind == ChdLayout::Kind::Raw)
        text += "Layout:        raw, 2048-byte units\n";
    else
        text += fmt::sprintf("Layout:        CD, one %s track of %d frames\n", layout.trackType, layout.frames);
    std::string codecs;
    for (std::uint32_t codec : h.codecs)
        if (codec != 0) codecs += (codecs.empty() ? "" : ", ") + chdTagName(codec);
    text += fmt::sprintf("Version:       %d\n", h.version);
    text += fmt::sprintf("Hunk size:     %d\n", h.hunkBytes);
    text += fmt::sprintf("Hunks:         %d\n", h.hunkCount());
    text += fmt::sprintf("Codecs:        %s\n", codecs.empty() ? "none" : codecs);
    text += fmt::sprintf("Logical size:  %d\n", h.logicalBytes);
    text += fmt::sprintf("Image size:    %d\n", chd->size());
    text += fmt::sprintf("Raw SHA-1:     %s\n", Sha1::hex(h.rawSha1));
    text += fmt::sprintf("SHA-1:         %s\n", Sha1::hex(h.sha1));
    text += fmt::sprintf("Parent SHA-1:  %s\n", h.hasParent() ? Sha1::hex(h.parentSha1) : "none");
    writeStdout(toBytes(text));

    // Reading every hunk checks every CRC as well.
    ProgressLine progress("Reading");
    Sha1 sha;
    std::uint64_t done = 0;
    BlockReadAhead ahead(chd, threads);
    while (const BlockReadAhead::Group* group = ahead.next()) {
        sha.update(group->data);
        done += group->data.size();
        progress.updateBytes(done, chd->size());
    }
    progress.finish();
    writeStdout(toBytes(fmt::sprintf("ISO SHA-1:     %s\n", Sha1::hex(sha.finish()))));
}

}  // namespace

void addDiscCommands(CLI::App& app)
{
    auto* iso = app.add_subcommand("iso", "List, extract and rebuild disc images (ISO, CSO, ZSO, DAX, CHD or CVMH)");
    iso->require_subcommand(1);

    auto* ls = iso->add_subcommand("ls", "List every entry: path, size in bytes, first sector");
    auto lsImage = std::make_shared<std::string>();
    ls->add_option("IMAGE", *lsImage, "Disc image")->required();
    ls->callback([lsImage] { listImage(*lsImage); });

    auto* cat = iso->add_subcommand("cat", "Write one file's bytes to standard output");
    auto catImage = std::make_shared<std::string>();
    auto catPath = std::make_shared<std::string>();
    cat->add_option("IMAGE", *catImage, "Disc image")->required();
    cat->add_option("PATH", *catPath, "Path of the file in the image, exactly as stored (e.g. /PSP_GAME/PARAM.SFO)")
        ->required();
    cat->callback([catImage, catPath] { catFile(*catImage, *catPath); });

    auto* rebuild = iso->add_subcommand("rebuild", "Write the image's tree and files anew through the image writer");
    auto rbImage = std::make_shared<std::string>();
    auto rbOut = std::make_shared<std::string>();
    rebuild->add_option("IMAGE", *rbImage, "Disc image")->required();
    rebuild->add_option("OUT", *rbOut, "New ISO image")->required();
    rebuild->callback([rbImage, rbOut] { rebuildImage(*rbImage, *rbOut); });

    auto* cso = app.add_subcommand("cso", "Compress and decompress CSO images");
    cso->require_subcommand(1);

    auto* compress = cso->add_subcommand("compress", "Compress a disc image into a CSO file");
    auto cIn = std::make_shared<std::string>();
    auto cOut = std::make_shared<std::string>();
    auto level = std::make_shared<int>(9);
    auto threads = std::make_shared<unsigned>(0);
    compress->add_option("IN", *cIn, "Disc image")->required();
    compress->add_option("OUT", *cOut, "CSO file")->required();
    compress->add_option("--level", *level, "Deflate level, 0 to 9")->check(CLI::Range(0, 9))->capture_default_str();
    compress->add_option("--threads", *threads, "Compressing threads (default: every core)")
        ->check(CLI::Range(1u, 64u));
    compress->callback([cIn, cOut, level, threads] { compressImage(*cIn, *cOut, *level, *threads); });

    auto* decompress = cso->add_subcommand("decompress", "Write the plain image a CSO, ZSO, DAX or CHD file holds");
    auto dIn = std::make_shared<std::string>();
    auto dOut = std::make_shared<std::string>();
    decompress->add_option("IN", *dIn, "CSO, ZSO, DAX or CHD file (or any disc image)")->required();
    auto dThreads = std::make_shared<unsigned>(0);
    decompress->add_option("OUT", *dOut, "Plain ISO image")->required();
    decompress->add_option("--threads", *dThreads, "Decompressing threads (default: every core)")
        ->check(CLI::Range(1u, 64u));
    decompress->callback([dIn, dOut, dThreads] { decompressImage(*dIn, *dOut, *dThreads); });

    auto* chd = app.add_subcommand("chd", "Compress, show and decompress CHD images");
    chd->require_subcommand(1);

    auto* info =
        chd->add_subcommand("info", "Show a CHD image's layout, hunks, codecs and SHA-1s, and its ISO's SHA-1");
    auto iIn = std::make_shared<std::string>();
    auto iThreads = std::make_shared<unsigned>(0);
    info->add_option("IMAGE", *iIn, "CHD image")->required();
    info->add_option("--threads", *iThreads, "Decompressing threads (default: every core)")->check(CLI::Range(1u, 64u));
    info->callback([iIn, iThreads] { chdInfo(*iIn, *iThreads); });

    auto* chdCompress = chd->add_subcommand("compress", "Compress a disc image into a CHD file as emulators want it");
    auto ccIn = std::make_shared<std::string>();
    auto ccOut = std::make_shared<std::string>();
    auto ccThreads = std::make_shared<unsigned>(0);
    chdCompress->add_option("IN", *ccIn, "Disc image")->required();
    chdCompress->add_option("OUT", *ccOut, "CHD file")->required();
    chdCompress->add_option("--threads", *ccThreads, "Compressing threads (default: every core)")
        ->check(CLI::Range(1u, 64u));
    chdCompress->callback([ccIn, ccOut, ccThreads] { compressChd(*ccIn, *ccOut, *ccThreads); });

    auto* chdDecompress = chd->add_subcommand("decompress", "Write the plain ISO image a CHD image holds");
    auto cdIn = std::make_shared<std::string>();
    auto cdOut = std::make_shared<std::string>();
    auto cdThreads = std::make_shared<unsigned>(0);
    chdDecompress->add_option("IN", *cdIn, "CHD image (or any disc image)")->required();
    chdDecompress->add_option("OUT", *cdOut, "Plain ISO image")->required();
    chdDecompress->add_option("--threads", *cdThreads, "Decompressing threads (default: every core)")
        ->check(CLI::Range(1u, 64u));
    chdDecompress->callback([cdIn, cdOut, cdThreads] { decompressImage(*cdIn, *cdOut, *cdThreads); });
}

}  // namespace quill::cli
