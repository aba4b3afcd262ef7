/*
 * Finds pictures and folders of a patch that a build would ignore or the game would show wrong,
 * and hands them to a CheckReporter. A ReferencePictures comes first, filled from the patch's
 * images/en/ or from a disc image, and its fromDisc() decides whether a missing name is an error,
 * a warning or no matter at all. checkPictures turns each picture of one language into a GimShape
 * and compares it with that of the reference picture of the same name. checkUpdateFiles asks the
 * same reference for names only, while checkPatchFiles needs none and judges by names and places.
 */
#include "PictureCheck.h"

#include <algorithm>

#include <fmt/format.h>

#include "base/Error.h"
#include "sfs/sfs_iso/Iso.h"
#include "si/GIM_Image.h"
#include "si/ImageFileFormat_GIM.h"
#include "sstring/sstring.h"
#include "stream/MemoryStream.h"
#include "translation/PatchLayout.h"

namespace quill {

namespace {

// Both the folder of images/ that serves as reference without a disc and the language that
// checkPictures then has nothing to compare with.
constexpr const char* kEnglish = "en";

// Keeps the letter case and drops the dot: "a.b.GIM" gives "GIM", a name without a dot gives an
// empty string. Callers lower the case themselves, as checkPictures must tell "GIM" from "gim".
std::string extensionOf(const std::string& name)
{
    std::size_t dot = name.rfind('.');
    return dot == std::string::npos ? std::string() : name.substr(dot + 1);
}

// What a file that is no GIM holds, as a translator would call it.
std::string kindOf(const Bytes& bytes)
{
    static const std::uint8_t png[] = {0x89, 'P', 'N', 'G'};
    // The size is tested first because std::equal reads four bytes whatever the length of the
    // file.
    if (bytes.size() >= 4 && std::equal(png, png + 4, bytes.begin())) return "a PNG picture";
    // Has to come before the text test: all_of is true for an empty range, so an empty file would
    // be called text.
    if (bytes.empty()) return "empty";
    // Bytes from 0x80 up pass, so UTF-8 text counts as text; a single NUL byte is enough to make
    // it "no GIM".
    bool text = std::all_of(bytes.begin(), bytes.end(),
                            [](std::uint8_t b) { return b >= 0x20 || b == '\n' || b == '\r' || b == '\t'; });
    // checkPictures compares the results "no GIM" and "empty" as strings to choose its message, so
    // a change of wording here must be made there too.
    return text ? "text" : "no GIM";
}

}  // namespace

std::string GimShape::describe() const
{
    std::string text = fmt::format("{}x{}, {} bits per pixel", width, height, bitsPerPixel);
    if (paletteCount > 0) text += fmt::format(" with {} colours", paletteCount);
    return text;
}

// Without an images/en/ folder the map stays empty, and find then returns null for every name. The
// entries are kept, not their contents, which checkPictures reads when it compares.
ReferencePictures::ReferencePictures(FS_Entry& patch)
{
    FS_EntryPtr english = patchFolder(patch, std::string("images/") + kEnglish);
    if (!english) return;
    english->each_child([&](const FS_EntryPtr& child) {
        if (isPatchFile(*child)) pictures_.emplace(child->name(), child);
    });
}

// Fills two indexes with different rules: fileNames_ holds every name in lower case for
// gameHasFile, while pictures_ keeps the disc's own spelling, which find needs. Where two files
// share a name, emplace keeps the first.
ReferencePictures::ReferencePictures(const std::string& discPath) : disc_(std::make_unique<Iso>(discPath))
{
    for (const EntryPtr& e : disc_->file_entries()) {
        fileNames_.insert(toLowerAscii(e->name()));
        if (toLowerAscii(extensionOf(e->name())) == "gim") pictures_.emplace(e->name(), e);
    }
}

bool ReferencePictures::gameHasFile(const std::string& name) const
{
    // Without a disc fileNames_ is empty, so a plain lookup would call each file unknown.
    return !disc_ || fileNames_.count(toLowerAscii(name)) != 0;
}

void checkUpdateFiles(FS_Entry& patch, const ReferencePictures& reference, CheckReporter& report)
{
    if (!reference.fromDisc()) return;
    FS_EntryPtr update = patchFolder(patch, "update");
    if (!update) return;
    update->each_child([&](const FS_EntryPtr& child) {
        if (isPatchFile(*child) && !reference.gameHasFile(child->name()))
            report.error("update/" + child->name(), 0,
                         fmt::format("never used: a file of update/ replaces the game's file of its name, and no "
                                     "file of the game is named '{}'",
                                     child->name()));
        return 0;
    });
}

// Defined here, where Iso is a complete type; the header only declares it, and unique_ptr cannot
// delete an incomplete one. Members go in reverse order of declaration, so the entries in
// pictures_ are released before disc_.
ReferencePictures::~ReferencePictures() = default;

FS_EntryPtr ReferencePictures::find(const std::string& name) const
{
    auto it = pictures_.find(name);
    return it == pictures_.end() ? nullptr : it->second;
}

// Walks the whole map, since its order follows exact spelling. With "LOGO.GIM" in the map,
// "logo.gim" returns "LOGO.GIM", but "LOGO.GIM" itself returns empty.
std::string ReferencePictures::sameButCase(const std::string& name) const
{
    for (const auto& [own, entry] : pictures_)
        if (own != name && equalsIgnoreCaseAscii(own, name)) return own;
    return {};
}

// Only builds the wording and does not look the name up.
std::string ReferencePictures::describe(const std::string& name) const
{
    if (disc_) return fmt::format("the game's {}", name);
    return fmt::format("images/{}/{}", kEnglish, name);
}

GimShape gimShape(const Bytes& bytes)
{
    auto stream = std::make_shared<MemoryStream>(bytes);
    ImageFileFormat_GIM reader;
    reader.setInformationOutput(nullptr);
    std::vector<ImagePtr> images = reader.readAll(stream);
    if (images.empty()) fail("a GIM without a picture");
    // The cast is unchecked and relies on the GIM reader producing GIM_Image objects. Only the
    // first picture of the file gives the shape.
    const auto& picture = static_cast<const GIM_Image&>(*images.front());
    // The order must follow the fields of GimShape: several are plain ints, so a swap would
    // compile unnoticed.
    return {picture.width(), picture.height(), picture.bitsPerPixel(), picture.header().format, picture.paletteCount()};
}

// The tests run from the name to the contents, and each one that reports ends the work on that
// file, so a file gets at most one message.
void checkPictures(FS_Entry& patch, const std::string& acro, const ReferencePictures& reference, CheckReporter& report)
{
    const std::string folderPath = "images/" + acro;
    FS_EntryPtr folder = patchFolder(patch, folderPath);
    if (!folder) return;  // reported with the parts a build needs
    // Collected once, before the loop, because the names of update/ are compared with every
    // picture of the language.
    std::vector<std::string> replaced;
    if (FS_EntryPtr update = patchFolder(patch, "update"))
        update->each_child([&](const FS_EntryPtr& child) {
            if (isPatchFile(*child)) replaced.push_back(child->name());
        });
    // Without the disc, the English pictures are the reference, and for English itself there is
    // nothing to compare with.
    const bool compare = reference.fromDisc() || acro != kEnglish;

    folder->each_child([&](const FS_EntryPtr& child) {
        const std::string& name = child->name();
        const std::string file = folderPath + "/" + name;
        if (!isPatchFile(*child)) {
            report.warning(
                file + "/", 0,
                fmt::format("no build reads a folder inside {}/: the pictures go into the folder itself", folderPath));
            return;
        }
        const std::string extension = extensionOf(name);
        if (extension != "gim") {
            // "logo.png" is only a warning, but "logo.GIM" is an error, as it was plainly meant to
            // replace a picture.
            if (toLowerAscii(extension) != "gim") {
                report.warning(file, 0, "no build reads it: only '.gim' files replace the game's pictures");
                return;
            }
            // Gives the spelling to suggest; it is empty when the reference has no picture that
            // differs in letter case alone.
            std::string game = reference.sameButCase(name);
            report.error(file, 0,
                         game.empty()
                             ? fmt::format("never used: a picture replaces the game's file of exactly its name, "
                                           "whose names end in '.gim' in lower case")
                             : fmt::format("never used: a picture replaces the game's file of exactly its name, and "
                                           "the name is '{}'",
                                           game));
            return;
        }
        // Hidden, the picture does not reach the game whatever it holds.
        for (const std::string& other : replaced)
            if (equalsIgnoreCaseAscii(other, name)) {
                report.warning(file, 0,
                               fmt::format("never used: update/{} replaces the game's '{}' in every language, "
                                           "before the pictures of a language",
                                           other, name));
                return;
            }

        Bytes bytes = child->read_all(limits::kPictureFile);
        GimShape shape;
        try {
            shape = gimShape(bytes);
        } catch (const Error& e) {
            // The contents are classified only after the reader has failed, so that a PNG or a
            // text file is named as such; otherwise the reader's own message is shown.
            std::string kind = kindOf(bytes);
            report.error(file, 0,
                         kind == "no GIM"
                             ? fmt::format("not a GIM that reads ({}): the build would put it into the game as its "
                                           "'{}'",
                                           e.what(), name)
                             : fmt::format("{}, not a GIM: the build would put it into the game as its '{}' (quill "
                                           "img gim-update writes an edited picture into a copy of the game's GIM)",
                                           kind == "empty" ? "an empty file" : kind, name));
            return;
        }
        // English without a disc stops here, after its GIMs have been shown to read.
        if (!compare) return;
        if (FS_EntryPtr original = reference.find(name)) {
            GimShape expected;
            try {
                expected = gimShape(original->read_all());
            } catch (const Error&) {
                return;  // the English picture is reported in its own language
            }
            // All five fields count: a 64x32 picture of 8 bits per pixel against a 64x32 one of 4
            // bits is an error although the size agrees.
            if (shape != expected)
                report.error(file, 0,
                             fmt::format("{}; {} is {}: the game would show it wrong (quill img gim-update writes "
                                         "an edited picture into a copy of the game's GIM, keeping its size and "
                                         "format)",
                                         shape.describe(), reference.describe(name), expected.describe()));
        } else if (std::string other = reference.sameButCase(name); !other.empty()) {
            report.error(file, 0,
                         fmt::format("never used: a picture replaces the game's file of exactly its name, and the "
                                     "name is '{}'",
                                     other));
        } else if (reference.fromDisc()) {
            // The disc lists every file of the game, so a name it lacks is an error; without it
            // the English folder may just be incomplete, hence the warning below.
            report.error(file, 0, fmt::format("never used: no file of the game is named '{}'", name));
        } else {
            report.warning(file, 0,
                           fmt::format("no English picture images/{}/{} to compare it with: quill check --disc "
                                       "IMAGE compares it with the game's",
                                       kEnglish, name));
        }
    });
}

void checkPatchFiles(FS_Entry& patch, const std::vector<std::string>& acros, CheckReporter& report)
{
    const std::vector<std::string>& known = patchTopLevelNames();
    patch.each_child([&](const FS_EntryPtr& child) {
        const std::string& name = child->name();
        // The match is exact, so "Texts" goes on to the distance test, where its lower-case form
        // is zero edits from "texts".
        if (name.empty() || name[0] == '.' || std::find(known.begin(), known.end(), name) != known.end()) return;
        const std::string lower = toLowerAscii(name);
        for (const std::string& meant : known) {
            // Short names allow one edit and names of five letters or more allow two: "txt" is two
            // edits from "texts" and is reported. A name close to none of the known ones gets no
            // message.
            if (editDistance(lower, meant) > (meant.size() >= 5 ? 2u : 1u)) continue;
            const bool folder = isPatchFolder(*child);
            // The kind of the known name is guessed from its dot, since only the name is at hand;
            // the child's own slash comes from what it is.
            const bool meantFolder = meant.find('.') == std::string::npos;
            report.error(name + (folder ? "/" : ""), 0,
                         fmt::format("not a part of a patch: no build reads it and quill pack leaves it out (did "
                                     "you mean '{}'?)",
                                     meant + (meantFolder ? "/" : "")));
            // One suggestion is enough, so the first close name in the list wins.
            break;
        }
    });

    FS_EntryPtr images = patchFolder(patch, "images");
    if (!images) return;
    // The smallest acro keeps the message the same whatever the order of the list: "fr", "de"
    // gives "de".
    const std::string example = acros.empty() ? std::string("en") : *std::min_element(acros.begin(), acros.end());
    images->each_child([&](const FS_EntryPtr& child) {
        const std::string& name = child->name();
        if (name.empty() || name[0] == '.') return;
        const std::string path = "images/" + name;
        if (isPatchFile(*child)) {
            if (toLowerAscii(extensionOf(name)) == "gim")
                report.error(path, 0,
                             fmt::format("not in a language's folder, so no build uses it: a language's pictures "
                                         "go into images/<acro>/ (such as images/{}/{})",
                                         example, name));
            else
                report.warning(path, 0, "no build reads it: a language's pictures go into images/<acro>/");
            return;
        }
        // Exact spelling first; "DE" beside a catalogue's "de" then gets an error naming the right
        // folder, and an unknown name only a warning.
        if (std::find(acros.begin(), acros.end(), name) != acros.end()) return;
        for (const std::string& acro : acros)
            if (equalsIgnoreCaseAscii(acro, name)) {
                report.error(path + "/", 0,
                             fmt::format("no build reads it: the pictures of '{}' go into images/{}/", acro, acro));
                return;
            }
        report.warning(path + "/", 0,
                       fmt::format("no build reads it: no catalogue names the language '{}' (lang/acro)", name));
    });
}

}  // namespace quill
