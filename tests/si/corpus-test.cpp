// The third-party pictures of the shared corpus (PngSuite, BMP Suite, Pillow's TGA and PSD
// files), compared pixel for pixel with what Pillow decodes. Every file Pillow reads must read
// the same in quill, except the departures listed below, each with its reason and the peer
// that agrees with quill; every other file must end in an error or a picture, never a crash or
// a hang.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>

#include "SiTestUtil.h"
#include "TestUtil.h"
#include "sstring/sstring.h"

using namespace quill;

namespace {

// Who agrees with quill on a file that Pillow reads otherwise.
enum class Peer {
    // ImageMagick 6.9.11: the RGBA hash of EXPECTED-imagemagick.tsv.
    ImageMagick,
    // ImageMagick refuses the file too; quill fails with the message given.
    ImageMagickRefuses,
    // Pillow, once a pixel whose index is past the palette shows the entry of the index modulo
    // the palette size (as every picture of the library does) instead of a grey of the index.
    PillowWrappingIndices,
    // The greys Pillow decodes from a greyscale PNG file, 16-bit ones reduced to their high byte
    // (as Pillow reduces 16-bit colour and grey-with-alpha samples), with the colour key compared
    // with the samples as stored.
    PillowGreySamples,
};

struct Departure {
    const char* file;  // relative to the suite's folder
    const char* reason;
    Peer peer;
    const char* message = "";  // quill's error, for ImageMagickRefuses
};

// PNG files that Pillow 9.4 decodes otherwise.
constexpr const char* kGrey16 =
    "Pillow 9.4 clips 16-bit greys to 255; quill keeps their high byte, as Pillow does for 16-bit colour";
const std::vector<Departure> kPngDepartures = {
    {"basi0g16.png", kGrey16, Peer::PillowGreySamples},
    {"basn0g16.png", kGrey16, Peer::PillowGreySamples},
    {"g03n0g16.png", kGrey16, Peer::PillowGreySamples},
    {"g04n0g16.png", kGrey16, Peer::PillowGreySamples},
    {"g05n0g16.png", kGrey16, Peer::PillowGreySamples},
    {"g07n0g16.png", kGrey16, Peer::PillowGreySamples},
    {"g10n0g16.png", kGrey16, Peer::PillowGreySamples},
    {"g25n0g16.png", kGrey16, Peer::PillowGreySamples},
    {"oi1n0g16.png", kGrey16, Peer::PillowGreySamples},
    {"oi2n0g16.png", kGrey16, Peer::PillowGreySamples},
    {"oi4n0g16.png", kGrey16, Peer::PillowGreySamples},
    {"oi9n0g16.png", kGrey16, Peer::PillowGreySamples},
    {"tbwn0g16.png", kGrey16, Peer::PillowGreySamples},
    {"tbbn0g04.png",
     "Pillow 9.4 compares the colour key of a 4-bit grey with the grey scaled to 8 bits, so no pixel "
     "becomes transparent; quill compares it with the stored sample",
     Peer::PillowGreySamples},
    {"xcsn0g01.png", "the image data's CRC is wrong: Pillow does not check it there, quill refuses the damaged chunk",
     Peer::ImageMagickRefuses, "PNG chunk IDAT is damaged (CRC mismatch)"},
};

const std::vector<Departure> kBmpDepartures = {
    {"b/badplanes.bmp", "a plane count other than 1 is refused, as the library always has", Peer::ImageMagickRefuses,
     "Only supported 1 bitplane"},
    {"b/badrle.bmp",
     "run-length pixels past a row's end: Pillow carries on into the next row only those stored as they are, "
     "quill all of them",
     Peer::ImageMagick},
    {"b/pal8badindex.bmp", "indices past the palette: Pillow shows a grey of the index", Peer::PillowWrappingIndices},
    {"g/pal4rle.bmp",
     "Pillow 9.4 reads an odd count of RLE4 pixels stored as they are one pixel short (quill matches BMP Suite's "
     "html/pal4.png)",
     Peer::ImageMagick},
    {"q/pal4rletrns.bmp", "Pillow 9.4 reads RLE4 runs of an odd count and the jump code wrongly", Peer::ImageMagick},
    {"q/pal8rletrns.bmp", "Pillow 9.4 reads four bytes for the jump code of two", Peer::ImageMagick},
};

const std::vector<Departure> kTgaDepartures = {
    {"pillow-extra/rgba16.tga",
     "Pillow ignores the alpha bit of 16-bit pixels that the descriptor announces (one alpha bit)", Peer::ImageMagick},
};

const std::vector<Departure> kPsdDepartures = {};

struct Expected {
    std::string status;  // "ok" or "error"
    std::string size;    // "WxH"
    std::string rgbaSha;
};

// EXPECTED-imagemagick.tsv: file, file sha256, status, size, RGBA8 sha256.
std::map<std::string, Expected> readExpected(const std::filesystem::path& folder)
{
    std::map<std::string, Expected> out;
    std::ifstream in(folder / "EXPECTED-imagemagick.tsv");
    std::string line;
    std::getline(in, line);  // header
    while (std::getline(in, line)) {
        std::vector<std::string> f = split(line, '\t');
        if (f.size() >= 5) out[f[0]] = {f[2], f[3], f[4]};
    }
    return out;
}

struct Outcome {
    ImagePtr image;
    std::string error;  // the message, when reading failed
};

Outcome readWith(const std::filesystem::path& path, const std::string& format)
{
    Outcome o;
    testing::internal::CaptureStdout();
    try {
        o.image = test::readPicture(path.string(), format);
    } catch (const Error& e) {
        o.error = e.what();
    }
    testing::internal::GetCapturedStdout();
    return o;
}

std::string sizeOf(const Image& image)
{
    return std::to_string(image.width()) + "x" + std::to_string(image.height());
}

std::vector<std::filesystem::path> filesIn(const std::filesystem::path& folder, const std::string& extension)
{
    std::vector<std::filesystem::path> out;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder))
        if (entry.is_regular_file() && entry.path().extension() == extension) out.push_back(entry.path());
    std::sort(out.begin(), out.end());
    return out;
}

// A departure reads as its peer reads it: peer is Pillow's reading under the departure's rule.
void checkDeparture(const Departure& d, const Outcome& o, const Expected& imageMagick, const test::PillowPixels& peer)
{
    switch (d.peer) {
        case Peer::ImageMagick:
            ASSERT_TRUE(o.image) << o.error;
            EXPECT_EQ(sizeOf(*o.image), imageMagick.size);
            EXPECT_EQ(test::sha256Hex(test::rgbaBytes(*o.image)), imageMagick.rgbaSha);
            break;
        case Peer::ImageMagickRefuses:
            EXPECT_EQ(imageMagick.status, "error");
            EXPECT_EQ(o.error, d.message);
            break;
        case Peer::PillowWrappingIndices:
        case Peer::PillowGreySamples:
            ASSERT_TRUE(o.image) << o.error;
            EXPECT_EQ(sizeOf(*o.image), peer.size);
            EXPECT_EQ(test::rgbaBytes(*o.image), peer.rgba);
            break;
    }
}

// Pillow's readings of the departures that it decodes under a rule of its own, by file.
std::map<std::string, test::PillowPixels> peerReadings(const std::filesystem::path& folder,
                                                       std::span<const Departure> departures)
{
    std::map<std::string, test::PillowPixels> out;
    for (auto [peer, rule] : {std::pair{Peer::PillowWrappingIndices, test::PillowRule::WrapPalette},
                              std::pair{Peer::PillowGreySamples, test::PillowRule::PngGreySamples}}) {
        std::vector<std::string> files, paths;
        for (const Departure& d : departures)
            if (d.peer == peer) {
                files.push_back(d.file);
                paths.push_back((folder / d.file).string());
            }
        if (paths.empty()) continue;
        std::vector<test::PillowPixels> pixels = test::pillowRgba(paths, rule);
        for (std::size_t i = 0; i < files.size(); ++i) out[files[i]] = pixels[i];
    }
    return out;
}

struct Counts {
    int pillowReads = 0;
    int readTheSame = 0;
};

// Reads every file of a suite with quill and with Pillow and compares them: every file that
// Pillow reads, quill reads the same, but for the departures.
void compareWithPillow(const std::string& suite, const std::string& extension, const std::string& format,
                       std::span<const Departure> departures)
{
    const auto folder = test::corpusDir() / suite;
    const auto expected = readExpected(folder);
    const auto files = filesIn(folder, extension);
    std::vector<std::string> paths;
    for (const auto& path : files) paths.push_back(path.string());
    const std::vector<test::PillowPixels> pillow = test::pillowRgba(paths);
    std::map<std::string, test::PillowPixels> peers = peerReadings(folder, departures);

    std::map<std::string, const Departure*> departing;
    for (const Departure& d : departures) departing[d.file] = &d;
    Counts counts;
    for (std::size_t i = 0; i < files.size(); ++i) {
        const std::string file = std::filesystem::relative(files[i], folder).generic_string();
        SCOPED_TRACE(suite + "/" + file);
        const Outcome o = readWith(files[i], format);
        const bool pillowReads = !pillow[i].size.empty();
        if (!pillowReads) {
            // A file Pillow refuses: an error or a picture, never a crash. The corrupt PngSuite
            // files must fail.
            if (format == "png" && file.starts_with("x")) {
                EXPECT_FALSE(o.error.empty()) << "corrupt file decoded";
            }
            continue;
        }
        ++counts.pillowReads;
        const bool same = o.image && sizeOf(*o.image) == pillow[i].size && test::rgbaBytes(*o.image) == pillow[i].rgba;
        if (same) ++counts.readTheSame;
        auto it = departing.find(file);
        if (it == departing.end()) {
            EXPECT_TRUE(o.error.empty()) << o.error;
            EXPECT_TRUE(same) << "reads otherwise than in Pillow";
            continue;
        }
        const Departure& d = *it->second;
        SCOPED_TRACE(d.reason);
        EXPECT_FALSE(same) << "listed as a departure but reads as in Pillow";
        checkDeparture(d, o, expected.at(file), peers[file]);
    }
    for (const Departure& d : departures)
        EXPECT_TRUE(std::filesystem::exists(folder / d.file)) << "departure of a missing file: " << d.file;
    std::cout << suite << ": Pillow reads " << counts.pillowReads << " files, quill reads " << counts.readTheSame
              << " of them the same\n";
    EXPECT_EQ(counts.readTheSame + int(departures.size()), counts.pillowReads);
}

}  // namespace

TEST(Corpus, Sha256OfTheEmptyString)
{
    EXPECT_EQ(test::sha256Hex({}), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
}

TEST(Corpus, PngSuite)
{
    REQUIRE_CORPUS();
    compareWithPillow("pngsuite", ".png", "png", kPngDepartures);
}

TEST(Corpus, BmpSuite)
{
    REQUIRE_CORPUS();
    compareWithPillow("bmpsuite", ".bmp", "bmp", kBmpDepartures);
}

TEST(Corpus, TgaFiles)
{
    REQUIRE_CORPUS();
    compareWithPillow("tga", ".tga", "tga", kTgaDepartures);
}

TEST(Corpus, PsdFiles)
{
    REQUIRE_CORPUS();
    compareWithPillow("psd", ".psd", "psd", kPsdDepartures);
}
