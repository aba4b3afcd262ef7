// quill img info, quill img convert, quill img gim-update: the game's textures (GIM, TIM2) and
// the pictures translators edit (PNG, TGA, PSD, BMP), for taking pictures out of the game and
// putting the edited ones back.
#include <algorithm>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <fmt/printf.h>
#include <CLI/CLI.hpp>

#include "base/Error.h"
#include "commands.h"
#include "common.h"
#include "platform/Platform.h"
#include "si/Bitmap32.h"
#include "si/Bitmap8.h"
#include "si/GIM_Image.h"
#include "si/ImageFileFormatProvider.h"
#include "si/ImageFileFormat_GIM.h"
#include "si/ImageFormats.h"
#include "sstring/sstring.h"
#include "stream/FileStream.h"
#include "stream/MemoryStream.h"
#include "stream/PendingFile.h"

namespace quill::cli {

namespace {

// A picture file as read: the format that read it and its pictures (the frames of a TIM2, every
// image of a GIM, or the one picture of the other formats).
struct PictureFile {
    std::string format;
    std::vector<ImagePtr> pictures;
};

std::string extensionOf(const std::string& path)
{
    return toLowerAscii(
        platform::utf8Of(platform::fsPath(path).extension()).substr(platform::fsPath(path).has_extension() ? 1 : 0));
}

// The format with the highest check score; on equal scores the one the extension names wins.
// With no score at all, the extension alone decides.
ImageFileFormat& detectFormat(Stream& stream, const std::string& path)
{
    const std::string extension = extensionOf(path);
    ImageFileFormat* best = nullptr;
    int bestScore = 0;
    for (ImageFileFormat* format : ImageFileFormatProvider::all()) {
        stream.seek(0);
        int score = format->check(stream);
        if (score > bestScore || (score > 0 && score == bestScore && format->name() == extension)) {
            best = format;
            bestScore = score;
        }
    }
    stream.seek(0);
    if (best) return *best;
    if (ImageFileFormat* byName = ImageFileFormatProvider::tryFind(extension)) return *byName;
    fail("Unknown picture format: " + path);
}

PictureFile readPictureFile(const std::string& path)
{
    auto stream = std::make_shared<MemoryStream>(readWholeFile(path, limits::kPictureFile));
    ImageFileFormat& format = detectFormat(*stream, path);
    PictureFile file{format.name(), {}};
    if (file.format == "gim") {
        file.pictures = format.readAll(stream);
    } else if (file.format == "tm2") {
        // The TIM2 reader returns a placeholder whose frames are the file's pictures; a file of
        // no pictures has no frames, and the placeholder is not a picture of the file.
        file.pictures = format.read(stream)->frames();
    } else if (ImagePtr image = format.read(stream)) {
        file.pictures.push_back(image);
    }
    if (file.pictures.empty()) fail(path + " holds no picture");
    return file;
}

std::string paletteText(const Image& image)
{
    if (!image.isPaletted()) return "none";
    int count = image.paletteCount();
    // An indexed GIM without a palette block takes its colours from a grey ramp.
    if (count == 0) return "none (grey ramp)";
    return std::to_string(count);
}

void runInfo(const std::string& path)
{
    PictureFile file = readPictureFile(path);
    std::string out = fmt::format("format: {}\nframes: {}\n", file.format, file.pictures.size());
    if (file.pictures.size() == 1) {
        const Image& image = *file.pictures.front();
        out += fmt::format("size: {}x{}\ndepth: {}\npalette: {}\n", image.width(), image.height(), image.bitsPerPixel(),
                           paletteText(image));
    } else {
        for (std::size_t i = 0; i < file.pictures.size(); ++i) {
            const Image& image = *file.pictures[i];
            out += fmt::format("frame {}: {}x{}, depth {}, palette {}\n", i, image.width(), image.height(),
                               image.bitsPerPixel(), paletteText(image));
        }
    }
    writeStdout(ByteSpan(reinterpret_cast<const std::uint8_t*>(out.data()), out.size()));
}

// The picture as an editor should see it. 16-bit GIM pixels (5:6:5) have no alpha channel and
// decode with alpha 0; shown as they are, they would give a fully transparent picture, so they
// are shown opaque. Writing them back ignores alpha anyway.
ImagePtr forExport(const ImagePtr& image)
{
    auto* gim = dynamic_cast<GIM_Image*>(image.get());
    if (!gim || gim->bitsPerPixel() != 16) return image;
    auto opaque = std::make_shared<Bitmap32>(gim->width(), gim->height());
    for (int y = 0; y < gim->height(); ++y)
        for (int x = 0; x < gim->width(); ++x) {
            RGBA c = gim->get32(x, y);
            c.a = 255;
            opaque->set32(x, y, c);
        }
    return opaque;
}

// pic.png for one picture; pic.0.png, pic.1.png, ... for several.
std::string numberedName(const std::string& out, std::size_t index)
{
    const std::filesystem::path p = platform::fsPath(out);
    std::filesystem::path name = p.stem();
    name += platform::fsPath("." + std::to_string(index) + platform::utf8Of(p.extension()));
    return platform::utf8Of(p.parent_path() / name);
}

void runConvert(const std::string& in, const std::string& out)
{
    const std::string format = extensionOf(out);
    if (format != "png" && format != "tga") throw ExitStatus{kExitUsage, "OUT must end in .png or .tga: " + out};
    PictureFile file = readPictureFile(in);
    // Every picture is encoded and written under a temporary name before any of them takes its
    // final name: a conversion that fails leaves no part of its output and every earlier file
    // of those names as it was.
    std::vector<std::unique_ptr<PendingFile>> outputs;
    std::string report;
    for (std::size_t i = 0; i < file.pictures.size(); ++i) {
        std::string name = file.pictures.size() == 1 ? out : numberedName(out, i);
        ImagePtr picture = forExport(file.pictures[i]);
        auto encoded = std::make_shared<MemoryStream>();
        // The TGA writer reports false even though it writes the picture.
        ImageFileFormatProvider::find(format).write(*picture, StreamPtr(encoded));
        outputs.push_back(std::make_unique<PendingFile>(name));
        outputs.back()->write(encoded->data());
        report += fmt::format("{} ({}x{})\n", name, picture->width(), picture->height());
    }
    for (auto& output : outputs) output->commit();
    fmt::print("{}", report);
}

// A paletted picture made to fit the GIM's palette: the GIM's colours are replaced by the
// picture's, entry by entry. Entries the picture does not have keep the GIM's colours, and a
// picture that uses entries beyond the GIM's palette cannot be stored.
ImagePtr fitPalette(const ImagePtr& picture, const GIM_Image& gim)
{
    int gimCount = gim.paletteCount();
    int limit = gimCount > 0 ? gimCount : 1 << gim.bitsPerPixel();
    std::set<std::uint32_t> used;
    std::uint32_t highest = 0;
    for (int y = 0; y < picture->height(); ++y)
        for (int x = 0; x < picture->width(); ++x) {
            std::uint32_t index = picture->get(x, y);
            used.insert(index);
            highest = std::max(highest, index);
        }
    // Told as counts, the way an editor shows a palette: the entries' own numbers start at 0.
    if (used.size() > std::size_t(limit))
        fail(fmt::format("The picture uses {} colours; the GIM holds {}", used.size(), limit));
    if (highest >= std::uint32_t(limit))
        fail(
            fmt::format("The picture uses colour number {} of its palette; the GIM holds {} colours (save the "
                        "picture with a palette of {})",
                        highest + 1, limit, limit));
    if (gimCount == 0 || picture->paletteCount() >= gimCount) return picture;
    auto fitted = std::make_shared<Bitmap8>(picture->width(), picture->height());
    fitted->copyFrom(*picture, false);
    fitted->setPaletteCount(gimCount);
    for (int i = picture->paletteCount(); i < gimCount; ++i) fitted->setPaletteColor(i, gim.getPaletteColor(i));
    return fitted;
}

void runGimUpdate(const std::string& gimPath, const std::string& picturePath)
{
    PictureFile source = readPictureFile(picturePath);
    if (source.pictures.size() != 1)
        fail(fmt::format("{} holds {} pictures; give one", picturePath, source.pictures.size()));
    ImagePtr picture = source.pictures.front();

    // The GIM as it is now, to check the picture against it before anything is written.
    ImageFileFormat& gimFormat = ImageFileFormatProvider::find("gim");
    auto current = std::static_pointer_cast<GIM_Image>(
        gimFormat.read(std::make_shared<MemoryStream>(readWholeFile(gimPath, limits::kPictureFile))));
    if (picture->width() != current->width() || picture->height() != current->height())
        fail(fmt::sprintf("The picture is %dx%d but the GIM holds %dx%d", picture->width(), picture->height(),
                          current->width(), current->height()));
    if (picture->isPaletted() && current->isPaletted()) picture = fitPalette(picture, *current);

    // The file-name form of the GIM writer updates a copy of the file, which replaces the GIM
    // only when the update succeeded; only the pixel data and palette colours change.
    gimFormat.write(*picture, gimPath);
    fmt::print("{} ({}x{}, {} bits per pixel)\n", gimPath, current->width(), current->height(),
               current->bitsPerPixel());
    // A picture of colours goes into a palette GIM by the nearest of the GIM's colours: say how
    // much of the picture that changed, so that the loss is seen before the game shows it.
    if (current->isPaletted() && !picture->isPaletted()) {
        auto written = std::static_pointer_cast<GIM_Image>(
            gimFormat.read(std::make_shared<MemoryStream>(readWholeFile(gimPath, limits::kPictureFile))));
        std::size_t changed = 0;
        for (int y = 0; y < picture->height(); ++y)
            for (int x = 0; x < picture->width(); ++x)
                if (written->getColor(x, y) != picture->getColor(x, y)) ++changed;
        if (changed != 0)
            fmt::print("{}: reduced to {} colours, {} pixel{} changed\n", gimPath,
                       written->paletteCount() > 0 ? written->paletteCount() : 1 << written->bitsPerPixel(), changed,
                       changed == 1 ? "" : "s");
    }
}

}  // namespace

void addPictureCommands(CLI::App& app)
{
    // The console program's start-up: the formats are registered once, before any command runs.
    registerImageFormats();
    // The GIM reader prints the length of file-information blocks: a bare number that tells a
    // user nothing, and on standard output it would land in what img info prints for programs.
    if (auto* gim = dynamic_cast<ImageFileFormat_GIM*>(ImageFileFormatProvider::tryFind("gim")))
        gim->setInformationOutput(nullptr);

    auto* img = app.add_subcommand("img", "Pictures: the game's textures (GIM, TIM2) and PNG, TGA, PSD, BMP");
    img->require_subcommand(1);

    auto infoPath = std::make_shared<std::string>();
    auto* info = img->add_subcommand("info", "Print a picture file's format, size, depth, palette and frames");
    info->add_option("FILE", *infoPath, "Picture file (GIM, TIM2, PNG, PSD, BMP or TGA)")->required();
    info->callback([infoPath] { runInfo(*infoPath); });

    auto convertPaths = std::make_shared<std::pair<std::string, std::string>>();
    auto* convert =
        img->add_subcommand("convert",
                            "Convert a picture to PNG or TGA (a file of several frames gives OUT numbered per frame: "
                            "pic.png gives pic.0.png, pic.1.png, ...)");
    convert->add_option("IN", convertPaths->first, "Picture file in any readable format")->required();
    convert->add_option("OUT", convertPaths->second, "Picture to write, .png or .tga")->required();
    convert->callback([convertPaths] { runConvert(convertPaths->first, convertPaths->second); });

    auto updatePaths = std::make_shared<std::pair<std::string, std::string>>();
    auto* update = img->add_subcommand(
        "gim-update", "Write a picture into an existing GIM in place: same size, pixel format and palette size");
    update->add_option("GIM", updatePaths->first, "GIM file to update")->required();
    update->add_option("PICTURE", updatePaths->second, "Picture of the GIM's size, in any readable format")->required();
    update->callback([updatePaths] { runGimUpdate(updatePaths->first, updatePaths->second); });
}

}  // namespace quill::cli
