// The third-party pictures of the shared corpus (PngSuite, BMP Suite, Pillow's TGA and PSD
// files). Files of the kinds the library reads must decode to the pixels of their reference
// hashes (ImageMagick's RGBA8 output; for TGA the PNG reference next to each file; for linear
// PNG files with a gamma what Pillow decodes); every
// other file must end in the documented error or decode, never crash or hang.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>

#include "SiTestUtil.h"
#include "TestUtil.h"
#include "sstring/sstring.h"

using namespace quill;

namespace {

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

void expectPixels(const Outcome& o, const Expected& e)
{
    ASSERT_TRUE(o.error.empty()) << o.error;
    ASSERT_TRUE(o.image);
    EXPECT_EQ(sizeOf(*o.image), e.size);
    EXPECT_EQ(test::sha256Hex(test::rgbaBytes(*o.image)), e.rgbaSha);
}

// True when the PNG file has a gAMA chunk: ImageMagick converts some such pictures (those of
// gamma 1.0 and 2.5 in the suite) to sRGB while writing "rgba:-", so its hashes are not of the
// stored pixels; Pillow, which keeps them, is the reference for these files.
bool hasGamma(const std::filesystem::path& path)
{
    Bytes file = readWholeFile(path.string());
    const Bytes chunk = {'g', 'A', 'M', 'A'};
    return std::search(file.begin(), file.end(), chunk.begin(), chunk.end()) != file.end();
}

std::vector<std::filesystem::path> filesIn(const std::filesystem::path& folder, const std::string& extension)
{
    std::vector<std::filesystem::path> out;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder))
        if (entry.is_regular_file() && entry.path().extension() == extension) out.push_back(entry.path());
    std::sort(out.begin(), out.end());
    return out;
}

}  // namespace

TEST(Corpus, Sha256OfTheEmptyString)
{
    EXPECT_EQ(test::sha256Hex({}), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
}

TEST(Corpus, PngSuite)
{
    REQUIRE_CORPUS();
    const auto folder = test::corpusDir() / "pngsuite";
    const auto expected = readExpected(folder);
    // Name: two letters of test kind, a digit, n (plain) or i (interlaced), colour type, sample
    // kind and bit depth, e.g. basn3p04.
    const std::regex name("^(..)(.)([ni])([0-6])([gcpa])(\\d\\d)\\.png$");
    int decoded = 0;
    std::vector<std::pair<std::string, Bytes>> pillowChecked;
    for (const auto& path : filesIn(folder, ".png")) {
        std::string file = path.filename().string();
        SCOPED_TRACE(file);
        Outcome o = readWith(path, "png");
        std::smatch m;
        if (file.starts_with("x") || !std::regex_match(file, m, name)) {
            // Deliberately corrupt files (and the suite's overview picture): an error or a
            // decode, never a crash.
            if (file.starts_with("x")) {
                EXPECT_FALSE(o.error.empty()) << "corrupt file decoded";
            }
            continue;
        }
        int colourType = std::stoi(m[4]);
        if (colourType == 0 || colourType == 4) {
            EXPECT_EQ(o.error, "Grayscale images not supported yet");
            continue;
        }
        if (!o.error.empty()) {
            // A truecolour file with a tRNS chunk is refused (the transparent colour is not
            // applied); nothing else in the suite may fail.
            EXPECT_EQ(colourType, 2) << o.error;
            EXPECT_EQ(o.error, "Invalid Transparent Data (6 != 0) 32bits");
            continue;
        }
        // Every file that decodes, interlaced and 16-bit ones included, matches its reference.
        if (hasGamma(path)) {
            pillowChecked.push_back({path.string(), test::rgbaBytes(*o.image)});
        } else {
            expectPixels(o, expected.at(file));
        }
        ++decoded;
    }
    EXPECT_GT(decoded, 100);

    std::vector<std::string> paths;
    for (const auto& [path, pixels] : pillowChecked) paths.push_back(path);
    std::vector<test::PillowPixels> pillow = test::pillowRgba(paths);
    for (std::size_t i = 0; i < paths.size(); ++i) {
        SCOPED_TRACE(paths[i]);
        ASSERT_FALSE(pillow[i].rgba.empty());
        EXPECT_EQ(pillowChecked[i].second, pillow[i].rgba);
    }
}

TEST(Corpus, BmpSuite)
{
    REQUIRE_CORPUS();
    const auto folder = test::corpusDir() / "bmpsuite";
    const auto expected = readExpected(folder);
    // In scope: the good 8-bit palette and 24-bit files, all but the run-length-encoded one.
    const std::regex inScope("^g/(pal8(?!rle).*|rgb24.*)\\.bmp$");
    int decoded = 0;
    for (const auto& path : filesIn(folder, ".bmp")) {
        std::string file = std::filesystem::relative(path, folder).generic_string();
        SCOPED_TRACE(file);
        Outcome o = readWith(path, "bmp");
        if (std::regex_match(file, inScope)) {
            expectPixels(o, expected.at(file));
            ++decoded;
        } else if (file == "g/pal8rle.bmp") {
            EXPECT_EQ(o.error, "BMP compression not supported");
        } else if (file.starts_with("g/pal1") || file.starts_with("g/pal4") || file.starts_with("g/rgb16") ||
                   file.starts_with("g/rgb32")) {
            EXPECT_TRUE(o.error.starts_with("BPP ") || o.error == "BMP compression not supported") << o.error;
        }
        // q/ and b/: an error or a decode, never a crash.
    }
    EXPECT_EQ(decoded, 12);
}

TEST(Corpus, TgaFiles)
{
    REQUIRE_CORPUS();
    const auto folder = test::corpusDir() / "tga";
    const auto expected = readExpected(folder);
    // Each file of common/ is compared with the PNG reference of its size and mode
    // (ImageMagick's hashes of the bottom-up files are of flipped pictures); the file names do
    // not always tell the compression, so the header's image type decides what is expected.
    const std::regex common("^common/(\\d+x\\d+)_([a-z]+)_.*\\.tga$");
    const std::map<std::string, std::string> documented = {
        {"pillow-extra/cross_scan_line.tga", "Unimplemented tga colour map type: 11"},
        {"pillow-extra/cross_scan_line_truncated.tga", "Unimplemented tga colour map type: 9"},
        {"pillow-extra/la.tga", "Unimplemented tga colour map type: 11"},
        {"pillow-extra/p_8.tga", "Invalid TGA Color Map Depth 8"},
        {"pillow-extra/rgb32rle.tga", "Unimplemented tga colour map type: 10"},
        {"pillow-extra/rgb32rle_bottom_right.tga", "Unimplemented tga colour map type: 10"},
        {"pillow-extra/rgb32rle_top_right.tga", "Unimplemented tga colour map type: 10"},
    };
    int decoded = 0;
    for (const auto& path : filesIn(folder, ".tga")) {
        std::string file = std::filesystem::relative(path, folder).generic_string();
        SCOPED_TRACE(file);
        Outcome o = readWith(path, "tga");
        unsigned type = readWholeFile(path.string()).at(2);
        std::smatch m;
        if (std::regex_match(file, m, common)) {
            if (type == 1 || type == 2) {
                expectPixels(o, expected.at("common/" + m[1].str() + "_" + m[2].str() + ".png"));
                ++decoded;
            } else {
                // Greyscale (type 3) and run-length files (9, 10, 11) are not read.
                EXPECT_EQ(o.error, "Unimplemented tga colour map type: " + std::to_string(type));
            }
        } else if (auto it = documented.find(file); it != documented.end()) {
            EXPECT_EQ(o.error, it->second);
        } else if (file == "pillow-extra/200x32_p_bl_raw_origin.tga") {
            expectPixels(o, expected.at("common/200x32_p.png"));
            ++decoded;
        } else if (file == "pillow-extra/tga_id_field.tga") {
            // A bottom-up file: ImageMagick's hash is of the flipped picture; this is Pillow's.
            expectPixels(o, {"ok", "100x100", "c6fcbf5cc25ee0cd9130622374c340953ef98e5755b244b9df367ccf1abcba0c"});
            ++decoded;
        } else {
            // 16-bit colours, a colour map of 16-bit entries and an image identifier.
            expectPixels(o, expected.at(file));
            ++decoded;
        }
    }
    EXPECT_EQ(decoded, 9);
}

TEST(Corpus, PsdFiles)
{
    REQUIRE_CORPUS();
    const auto folder = test::corpusDir() / "psd";
    const auto expected = readExpected(folder);
    int decoded = 0;
    for (const auto& path : filesIn(folder, ".psd")) {
        std::string file = path.filename().string();
        SCOPED_TRACE(file);
        Outcome o = readWith(path, "psd");
        if (o.error.empty()) {
            expectPixels(o, expected.at(file));
            ++decoded;
        } else if (file == "combined_larger_than_size.psd") {
            EXPECT_EQ(o.error, "Truncated PSD file");  // it has no image data section
        } else if (file.starts_with("timeout-")) {
            EXPECT_EQ(o.error, "Invalid Resource");  // fuzzed resource sections
        } else {
            // Documents without an alpha channel (three channels, or one of greyscale) are
            // refused by the four-channel check.
            EXPECT_TRUE(o.error.starts_with("channels.length(")) << o.error;
        }
    }
    EXPECT_EQ(decoded, 3);  // rgba, negative_layer_count, negative_top_left_layer
}
