// What the tests of translators' patches share: quill run on the command line, copies of the
// repository's patch/ to change, the files of a translated image, and the sample disc to
// translate (see SampleDiscTest).
#pragma once

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <tuple>

#include <gtest/gtest.h>

#include "RunCommand.h"
#include "SampleDiscTest.h"
#include "sfs/sfs_iso/Iso.h"

namespace quill::test {

inline const std::string kQuillExe = QUILL_EXE;
inline const std::filesystem::path kRepositoryPatch = std::filesystem::path(QUILL_SOURCE_DIR) / "patch";

inline SplitResult runQuill(const std::string& args)
{
    return runSplit("'" + kQuillExe + "' " + args);
}

inline std::string readText(const std::filesystem::path& path)
{
    std::ifstream f(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
}

inline void writeText(const std::filesystem::path& path, const std::string& text)
{
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// A copy of the repository's patch folder.
inline std::filesystem::path copyPatch(const std::filesystem::path& to)
{
    std::filesystem::copy(kRepositoryPatch, to, std::filesystem::copy_options::recursive);
    return to;
}

// The line (from 1) of the first line of `text` that holds `needle`.
inline std::size_t lineOf(const std::string& text, const std::string& needle)
{
    std::size_t at = text.find(needle);
    EXPECT_NE(at, std::string::npos) << needle;
    if (at == std::string::npos) return 0;
    return std::size_t(std::count(text.begin(), text.begin() + std::ptrdiff_t(at), '\n')) + 1;
}

inline Bytes fileOfImage(const std::string& image, const std::string& path)
{
    return Iso(image).get(path)->read_all();
}

// Every file of an image with its place and bytes: what two builds of the same input share
// (the volume's and the root's dates are the time of the build).
inline std::map<std::string, std::tuple<std::uint64_t, std::uint64_t, Bytes>> filesOfImage(const std::string& image)
{
    Iso iso(image);
    std::map<std::string, std::tuple<std::uint64_t, std::uint64_t, Bytes>> files;
    for (const EntryPtr& e : iso.entries())
        if (e->is_file()) files[e->path()] = {e->record().extent, e->record().data_length, e->read_all()};
    return files;
}

class PatchFolderTest : public SampleDiscTest {
protected:
    // Translates the sample disc into a fresh folder; returns the run.
    SplitResult translate(const std::string& outDir, const std::string& options)
    {
        std::filesystem::create_directories(outDir);
        return runQuill("translate " + sample() + " --output-dir " + outDir + " " + options);
    }
    // Whether the report holds `line` as one of its lines.
    static bool hasLine(const std::string& report, const std::string& line)
    {
        return ("\n" + report).find("\n" + line + "\n") != std::string::npos;
    }
};

}  // namespace quill::test
