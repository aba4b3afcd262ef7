#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "BlockImageWriters.h"
#include "IsoTestUtil.h"
#include "TestUtil.h"
#include "sfs/sfs_block/write_cso.h"
#include "sfs/sfs_iso/Folder.h"
#include "sfs/sfs_iso/Iso.h"
#include "stream/FileStream.h"
#include "stream/MemoryStream.h"

using namespace quill;
using namespace quill::test;
namespace fs = std::filesystem;

namespace {

// A directory record dated 2000-01-01.
Bytes record(const std::string& name, std::uint32_t lba, std::uint32_t length, bool dir)
{
    static constexpr std::uint8_t kDate[7] = {100, 1, 1, 0, 0, 0, 0};
    return handRecord(name, lba, length, dir, kDate, false);
}

// A small image built sector by sector: a primary descriptor at 16 whose root directory is
// at sector 20, and whatever the test puts elsewhere.
struct HandImage {
    Bytes bytes = Bytes(40 * 2048, 0);

    HandImage(std::uint32_t rootLength = 2048)
    {
        std::uint8_t* pvd = &bytes[16 * 2048];
        pvd[0] = 1;
        std::memcpy(pvd + 1, "CD001", 5);
        pvd[6] = 1;
        Bytes root = record(std::string(1, '\0'), 20, rootLength, true);
        std::memcpy(pvd + 156, root.data(), 34);
    }
    void put(std::size_t at, const Bytes& data)
    {
        std::copy(data.begin(), data.end(), bytes.begin() + std::ptrdiff_t(at));
    }
    // Writes "." and ".." and then the given records one after another from `at`.
    void directory(std::uint32_t sector, std::uint32_t parent, const std::vector<Bytes>& records,
                   std::uint32_t length = 2048)
    {
        std::size_t at = std::size_t(sector) * 2048;
        put(at, record(std::string(1, '\0'), sector, length, true));
        put(at + 34, record(std::string(1, '\1'), parent, 2048, true));
        at += 68;
        for (const Bytes& r : records) {
            put(at, r);
            at += r.size();
        }
    }
    std::shared_ptr<Iso> open() const { return std::make_shared<Iso>(std::make_shared<MemoryStream>(bytes)); }
};

std::vector<std::string> listing(Iso& iso)
{
    std::vector<std::string> paths;
    for (const EntryPtr& e : iso.entries())
        if (e.get() != &iso.root()) paths.push_back(e->path());
    return paths;
}

std::vector<std::string> sortedLines(const std::string& text)
{
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        if (end > start) lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    std::sort(lines.begin(), lines.end());
    return lines;
}

std::vector<std::string> sorted(std::vector<std::string> v)
{
    std::sort(v.begin(), v.end());
    return v;
}

// The host tree the peer tools put on their discs: random and text files, an empty file, an
// empty folder, nesting, a folder whose records fill more than one sector, a name without an
// extension and a lower-case name.
void makeHostTree(const fs::path& root)
{
    putFile(root / "A.BIN", randomBytes(70000, 1));
    putFile(root / "EMPTY.DAT", {});
    putFile(root / "NOEXT", textBytes(300, 2));
    putFile(root / "SUB" / "TEXT.TXT", textBytes(5000, 3));
    putFile(root / "SUB" / "DEEP" / "C.BIN", randomBytes(4096, 4));
    putFile(root / "SUB" / "lower.txt", textBytes(10, 5));
    fs::create_directories(root / "EMPTYDIR");
    for (int i = 0; i < 60; ++i)
        putFile(root / "MANY" / fmt::format("FILE{:04}.BIN", i), randomBytes(std::size_t(i * 37), unsigned(i)));
}

// How each tool names a host file or folder on its disc.
using Namer = std::string (*)(const std::string& name, bool dir);

std::string xorrisoName(const std::string& name, bool dir)
{
    std::string upper;
    for (char c : name) upper += char(std::toupper(static_cast<unsigned char>(c)));
    if (dir) return upper;
    return upper + (upper.find('.') == std::string::npos ? ".;1" : ";1");
}

std::string genisoimageName(const std::string& name, bool)
{
    return name;
}

// Checks that the image holds exactly the host tree, byte for byte.
void expectSameTree(Iso& iso, const fs::path& host, Namer namer)
{
    std::size_t hostEntries = 0;
    for (auto it = fs::recursive_directory_iterator(host); it != fs::recursive_directory_iterator(); ++it) {
        ++hostEntries;
        std::string path;
        for (const auto& part : fs::relative(it->path(), host)) {
            bool last = fs::path(path + "/" + part.string()) == "/" + fs::relative(it->path(), host).string();
            path += "/" + namer(part.string(), last ? it->is_directory() : true);
        }
        SCOPED_TRACE(path);
        FS_EntryPtr entry = iso.get(path);
        ASSERT_TRUE(entry);
        EXPECT_EQ(entry->is_dir(), it->is_directory());
        if (!it->is_directory()) {
            EXPECT_EQ(entry->size(), fs::file_size(it->path()));
            EXPECT_EQ(entry->read_all(), fileBytes(it->path()));
        }
    }
    EXPECT_EQ(iso.entries().size() - 1, hostEntries);
}

Bytes cvmh(const Bytes& inner)
{
    Bytes out(6144 + inner.size(), 0);
    std::memcpy(out.data(), "CVMH", 4);
    std::copy(inner.begin(), inner.end(), out.begin() + 6144);
    return out;
}

Bytes toCso(const Bytes& image)
{
    MemoryStream in(image), out;
    write_cso(in, out, 6, {}, CsoWriteOptions{2, {}});
    return out.data();
}

}  // namespace

TEST(IsoReader, ReadsPeerImagesPlainAndWrapped)
{
    TempDir tmp;
    fs::path host = tmp.path() / "tree";
    makeHostTree(host);
    struct Tool {
        std::string command;
        Namer namer;
    } tools[] = {
        {"xorriso -as mkisofs -quiet -o", xorrisoName},
        {"genisoimage -quiet -N -l -allow-lowercase -d -o", genisoimageName},
    };
    for (const Tool& tool : tools) {
        SCOPED_TRACE(tool.command);
        std::string image = tmp.file("peer.iso");
        ToolResult made = runTool(tool.command + " " + shellQuote(image) + " " + shellQuote(host.string()) + " 2>&1");
        ASSERT_EQ(made.status, 0) << made.output;
        Bytes plain = fileBytes(image);
        Bytes compressed = toCso(plain);
        std::map<std::string, Bytes> forms = {
            {"plain", plain},
            {"cso", compressed},
            {"cvmh", cvmh(plain)},
            {"cso in cvmh", cvmh(compressed)},
            {"cvmh in cso", toCso(cvmh(plain))},
            {"cso version 0, 16 KiB blocks, shift 2", writeCso(plain, CsoLayout{"CISO", 0, 16384, 2, {}})},
            {"cso version 2", writeCso(plain, CsoLayout{"CISO", 2, 2048, 0,
                                                        [](std::uint64_t b) {
                                                            return b % 2 ? BlockCoding::Lz4 : BlockCoding::Deflate;
                                                        }})},
            {"zso", writeCso(plain, CsoLayout{"ZISO", 1, 2048, 0, {}})},
            {"dax", writeDax(plain, DaxLayout{1, {{0, 3}}})},
            {"dax in cvmh", cvmh(writeDax(plain, DaxLayout{0, {}}))},
        };
        for (const auto& [form, bytes] : forms) {
            SCOPED_TRACE(form);
            putFile(tmp.path() / "form.img", bytes);
            Iso iso(tmp.file("form.img"));
            expectSameTree(iso, host, tool.namer);
        }
    }
}

TEST(IsoReader, CorpusCsoImages)
{
    REQUIRE_CORPUS();
    fs::path dir = corpusDir() / "cso";
    Iso cube((dir / "cube.cso").string());
    Iso cubeIso((dir / "cube.iso").string());
    std::string expected(reinterpret_cast<const char*>(fileBytes(dir / "cube.iso.isoinfo-f.txt").data()),
                         fs::file_size(dir / "cube.iso.isoinfo-f.txt"));
    EXPECT_EQ(sorted(listing(cube)), sortedLines(expected));
    EXPECT_EQ(listing(cube), listing(cubeIso));
    for (const EntryPtr& e : cubeIso.entries()) {
        if (e->is_file()) {
            EXPECT_EQ(cube.get(e->path())->read_all(), e->read_all()) << e->path();
        }
    }

    // File Structure Version 2, as on PSP discs.
    Iso test((dir / "test.cso").string());
    Bytes list = fileBytes(dir / "test.decompressed.isoinfo-f.txt");
    auto lines = sortedLines(std::string(list.begin(), list.end()));
    EXPECT_EQ(lines.size(), 2962u);
    EXPECT_EQ(sorted(listing(test)), lines);
}

TEST(IsoReader, CorpusIso9660ImagesListOrFailClearly)
{
    REQUIRE_CORPUS();
    fs::path dir = corpusDir() / "iso9660";
    TempDir tmp;
    // Images that a reader of the primary tree alone cannot read, and why.
    const std::map<std::string, std::string> failing = {};
    int seen = 0;
    for (const auto& item : fs::directory_iterator(dir)) {
        std::string file = item.path().filename().string();
        if (file.find(".iso") == std::string::npos) continue;
        ++seen;
        SCOPED_TRACE(file);
        std::string base = file.substr(0, file.find(".iso"));
        std::string image = item.path().string();
        if (file.ends_with(".Z")) {
            image = tmp.file(base + ".iso");
            ASSERT_EQ(runTool("gzip -dc " + shellQuote(item.path().string()) + " > " + shellQuote(image)).status, 0);
        }
        auto expected = fileBytes(dir / "EXPECTED-listings" / (base + ".isoinfo-f.txt"));
        auto it = failing.find(base);
        try {
            Iso iso(image);
            EXPECT_TRUE(it == failing.end()) << "expected to fail";
            EXPECT_EQ(sorted(listing(iso)), sortedLines(std::string(expected.begin(), expected.end())));
        } catch (const Error& e) {
            ASSERT_TRUE(it != failing.end()) << e.what();
            EXPECT_EQ(std::string(e.what()), it->second);
        }
    }
    EXPECT_EQ(seen, 18);
}

TEST(IsoReader, DirectoryRecordEdgeCases)
{
    HandImage img;
    // The root's records end exactly at the end of its sector; a "." record named with byte 0
    // but without the directory flag is a file and produces an entry.
    std::vector<Bytes> rootRecords = {record("SUB", 21, 4096, true), record(std::string(1, '\0'), 30, 3, false),
                                      record("EBOOT.BIN;1", 30, 10, false)};
    std::size_t used = 68;
    for (auto& r : rootRecords) used += r.size();
    // Fillers of 200 bytes, then one stretched so that the sector is exactly full.
    std::size_t room = 2048 - used;
    std::vector<std::string> fillers;
    for (int i = 0; room > 255; ++i, room -= 200) {
        Bytes filler = record("F" + std::to_string(i), 30, 1, false);
        filler[0] = 200;
        filler.resize(200);
        rootRecords.push_back(filler);
        fillers.push_back("/F" + std::to_string(i));
    }
    Bytes last = record("LAST", 30, 1, false);
    ASSERT_GE(room, last.size());
    last[0] = std::uint8_t(room);
    rootRecords.push_back(last);
    fillers.push_back("/LAST");
    img.directory(20, 20, rootRecords);
    // SUB: one record, then zeros to the end of its first sector, then a record in the second.
    img.directory(21, 20, {record("ONE", 30, 4, false)}, 4096);
    img.put(22 * 2048, record("TWO", 30, 4, false));
    img.put(30 * 2048, toBytes("0123456789abcdef"));
    // The big-endian half of a length disagrees: the little-endian half counts.
    img.bytes[20 * 2048 + 68 + rootRecords[0].size() + rootRecords[1].size() + 14] = 0x7F;

    auto iso = img.open();
    std::vector<std::string> expected = {"/SUB", "/SUB/ONE", "/SUB/TWO", std::string("/") + '\0', "/EBOOT.BIN;1"};
    expected.insert(expected.end(), fillers.begin(), fillers.end());
    EXPECT_EQ(listing(*iso), expected);
    EXPECT_EQ(iso->get("EBOOT.BIN;1")->size(), 10u);
    EXPECT_EQ(toString(iso->get("EBOOT.BIN;1")->read_all()), "0123456789");
    EXPECT_THROW_MSG(iso->get("EBOOT.BIN"), "Can't open or create 'EBOOT.BIN'");
    EXPECT_TRUE(iso->get("SUB")->is_dir());
    EXPECT_TRUE(iso->get("/SUB/TWO")->is_file());

    // An unbounded window runs on to the end of the image.
    StreamPtr s = iso->get("SUB/ONE")->open(OpenMode::Read, true);
    EXPECT_EQ(s->size(), img.bytes.size() - 30 * 2048);
    // Closing a file leaves the image open.
    s->close();
    EXPECT_EQ(toString(iso->get("SUB/TWO")->read_all()), "0123");

    // add_child on the image itself does nothing; children belong to its root.
    iso->add_child(iso->get("SUB"));
    EXPECT_EQ(iso->children().size(), 3 + fillers.size());
}

TEST(IsoReader, EveryReadStartsAfresh)
{
    HandImage img;
    img.directory(20, 20, {record("SUB", 21, 2048, true)});
    img.directory(21, 20, {record("F", 30, 4, false)});
    auto iso = img.open();
    // Reading the same directories again, into entries of their own, is neither a loop nor a
    // repeat: what one read has seen is not held against the next.
    for (int copy = 0; copy < 2; ++copy) {
        SCOPED_TRACE(copy);
        EntryPtr again = Entry::make_read("", *iso, iso->root().record(), true);
        iso->read_dir(*again);
        ASSERT_EQ(again->child_entries().size(), 1u);
        EXPECT_EQ(again->child_entries()[0]->child_entries().size(), 1u);
    }
    // A new image has no stream to read directories from.
    Iso fresh;
    EXPECT_THROW_MSG(fresh.read_dir(fresh.root()), "Not opened stream");
}

TEST(IsoReader, RejectsDamagedImagesWithClearMessages)
{
    HandImage notPrimary;
    notPrimary.bytes[16 * 2048] = 2;
    HandImage notCd001;
    notCd001.bytes[16 * 2048 + 3] = 'X';
    HandImage loop;
    loop.directory(20, 20, {record("A", 21, 2048, true)});
    loop.directory(21, 20, {record("B", 22, 2048, true)});
    loop.directory(22, 21, {record("BACK", 21, 2048, true)});
    HandImage repeat;
    repeat.directory(20, 20, {record("A", 21, 2048, true), record("B", 21, 2048, true)});
    repeat.directory(21, 20, {});
    HandImage dirPastEnd;
    dirPastEnd.directory(20, 20, {record("FAR", 39, 4096, true)});
    HandImage badRecord;
    Bytes shortRecord = record("NAME", 30, 1, false);
    shortRecord[0] = 34;
    badRecord.directory(20, 20, {shortRecord});
    HandImage overlap;
    overlap.directory(20, 20, {record("BIG", 21, 19 * 2048, true)});
    overlap.directory(21, 20, {record("BIG2", 22, 18 * 2048, true)});
    overlap.directory(22, 21, {record("BIG3", 23, 17 * 2048, true)});
    overlap.directory(23, 22, {});
    // Nesting deeper than any disc: every directory holds the next, one sector further on.
    HandImage deep;
    deep.bytes.resize(200 * 2048);
    deep.directory(20, 20, {record("D", 21, 2048, true)});
    for (std::uint32_t s = 21; s < 199; ++s) deep.directory(s, s - 1, {record("D", s + 1, 2048, true)});
    deep.directory(199, 198, {});
    Bytes tooShort(30000, 0);

    struct Case {
        const char* what;
        Bytes image;
        std::string message;
    } cases[] = {
        {"not a primary descriptor", notPrimary.bytes,
         "Not an ISO 9660 image (no primary volume descriptor at sector 16)"},
        {"no CD001", notCd001.bytes, "Not an ISO 9660 image (no primary volume descriptor at sector 16)"},
        {"too short", tooShort, "Not an ISO 9660 image (no primary volume descriptor at sector 16)"},
        {"loop", loop.bytes, "Directory loop at '/A/B/BACK'"},
        {"same directory twice", repeat.bytes, "Directory '/B' repeats a directory already read"},
        {"directory past the end", dirPastEnd.bytes, "Directory '/FAR' runs past the end of the image"},
        {"record shorter than its name", badRecord.bytes, "Invalid directory record in '/' at byte 68"},
        {"overlapping directories", overlap.bytes, "Directory '/BIG/BIG2/BIG3' overlaps other directories"},
        {"too deep", deep.bytes,
         "Directories nested too deep at '/" +
             [] {
                 std::string p = "D";
                 for (int i = 1; i < 128; ++i) p += "/D";
                 return p;
             }() +
             "'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_THROW_MSG(Iso(std::make_shared<MemoryStream>(c.image)), c.message);
    }

    // A file whose extent runs past the end fails when it is opened, not when listed.
    HandImage filePastEnd;
    filePastEnd.directory(20, 20, {record("F", 39, 4096, false)});
    auto iso = filePastEnd.open();
    EXPECT_EQ(iso->get("F")->size(), 4096u);
    EXPECT_THROW_MSG(iso->get("F")->read_all(),
                     "Extent of '/F' at sector 39 (4096 bytes) runs past the end of the image");

    // A new image has no stream to open.
    Iso fresh;
    auto file = Entry::make("X", fresh);
    EXPECT_THROW_MSG(file->open(), "Not opened stream");
}

// An image of more entries than the reader accepts is refused while its directories are read,
// before the tree costs the memory of all of them; one at the limit reads.
TEST(IsoReader, ImagesOfTooManyEntriesAreRefused)
{
    auto imageOf = [](std::uint64_t files) {
        Iso iso;
        const std::uint64_t folders = (files + 999) / 1000;
        for (std::uint64_t f = 0; f < folders; ++f) {
            auto folder = Folder::make(fmt::format("D{:03}", f), iso);
            iso.root().add_child(folder);
            for (std::uint64_t i = f * 1000; i < std::min(files, (f + 1) * 1000); ++i)
                folder->add_child(Entry::make(fmt::format("F{:06}", i), iso));
        }
        iso.content_provider = [](Entry&, ContentRecord&) {};
        auto out = std::make_shared<MemoryStream>();
        // The writer names every file it writes ("no data (...)").
        testing::internal::CaptureStdout();
        iso.write(out);
        testing::internal::GetCapturedStdout();
        return std::move(out->data());
    };
    // The folders count as entries too.
    const std::uint64_t limit = limits::kImageEntries;
    Bytes atLimit = imageOf(limit - (limit + 999) / 1000);
    EXPECT_EQ(Iso(std::make_shared<MemoryStream>(std::move(atLimit))).entries().size(), limit + 1);
    EXPECT_THROW_MSG(Iso(std::make_shared<MemoryStream>(imageOf(limit))),
                     "The image holds more than 200000 files and folders; a game disc holds a few thousand");
}
