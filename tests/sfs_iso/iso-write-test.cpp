/*
 * Builds small disc images in memory through `Iso`, writes them, and checks the result against
 * hand-built bytes, against the image read back through a second `Iso`, and against the
 * command-line tools isoinfo and 7zz. A typical test makes entries and folders, attaches them to
 * the root, installs a content provider and then writes. The provider is how the layout learns a
 * file's length and its stream, so it has to be in place before sizes or positions are asked for.
 * Later tests cover the error messages, the progress callbacks, the read-ahead of file streams and
 * the streams that open late.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>
#include <sstream>
#include <thread>

#include <fmt/format.h>

#include "IsoTestUtil.h"
#include "TestUtil.h"
#include "sfs/sfs_iso/DummyLatent.h"
#include "sfs/sfs_iso/FS_Entry_Latent.h"
#include "sfs/sfs_iso/FileLatent.h"
#include "sfs/sfs_iso/FileReadAhead.h"
#include "sfs/sfs_iso/Folder.h"
#include "sfs/sfs_iso/Iso.h"
#include "stream/FileStream.h"
#include "stream/MemoryStream.h"

using namespace quill;
using namespace quill::test;
namespace fs = std::filesystem;

namespace {

// Content for a new image: each file's bytes by name, installed as a DummyLatent.
struct Contents {
    // A name found neither here nor in `links` leaves its record as the provider received it.
    std::map<std::string, Bytes> bytes;
    std::map<std::string, std::string> links;  // name -> name of the file it shares
    // Paths in the order the provider was called, so a test can check both the sequence and that
    // no entry was asked for twice.
    std::vector<std::string> asked;

    // The provider keeps `this` and `iso` by reference, so both must stay alive and in place for
    // as long as the image may ask for content.
    void install(Iso& iso)
    {
        iso.content_provider = [this, &iso](Entry& e, ContentRecord& c) {
            asked.push_back(e.path());
            // Links are looked up first, so a name present in both maps is treated as a link and
            // gets no data of its own.
            if (auto l = links.find(e.name()); l != links.end()) {
                // The target is matched by bare name, not by path, and the loop does not stop at a
                // match: with two files of that name the last one wins. The record receives a
                // plain pointer, so the target must remain attached to the image.
                for (const EntryPtr& other : iso.file_entries())
                    if (other->name() == l->second) c.linked = other.get();
                return;
            }
            auto it = bytes.find(e.name());
            if (it == bytes.end()) return;
            c.data = std::make_shared<DummyLatent>(std::make_shared<MemoryStream>(it->second));
            // The length is taken from the stream itself, so the two cannot disagree here;
            // `InternalErrors` sets them apart on purpose.
            c.length = c.data->size();
        };
    }
};

// `read_umd_data` comes before `write` because its text ends up in the volume descriptor, near the
// front of the image. On an image without UMD_DATA.BIN it only prints a message, so tests without
// that file can use this helper too.
Bytes writeImage(Iso& iso)
{
    auto out = std::make_shared<MemoryStream>();
    iso.read_umd_data();
    iso.write(out);
    return out->data();
}

// Copies bytes n * 2048 up to, but not including, (n + 1) * 2048. The image must hold the whole
// sector, as the range is not checked.
Bytes sector(const Bytes& image, std::size_t n)
{
    return Bytes(image.begin() + std::ptrdiff_t(n * 2048), image.begin() + std::ptrdiff_t((n + 1) * 2048));
}

// A directory record with the XA area, as the writer lays it out.
Bytes xaRecord(const std::string& name, std::uint32_t lba, std::uint32_t length, bool dir, const std::uint8_t date[7])
{
    return handRecord(name, lba, length, dir, date, true);
}

// Overwrites in place and never grows the image, so `at + data.size()` must not exceed its size.
void put(Bytes& image, std::size_t at, ByteSpan data)
{
    std::copy(data.begin(), data.end(), image.begin() + std::ptrdiff_t(at));
}
// Pads with spaces first and lays the text over them: "PSP GAME" in a field of 32 leaves 24
// spaces. An empty text gives a blank field. The text must not be longer than `size`, or it would
// run into the next field.
void putText(Bytes& image, std::size_t at, std::size_t size, const std::string& text)
{
    std::fill(image.begin() + std::ptrdiff_t(at), image.begin() + std::ptrdiff_t(at + size), ' ');
    std::copy(text.begin(), text.end(), image.begin() + std::ptrdiff_t(at));
}

// isoinfo -l: every file's name and first sector.
std::map<std::string, std::uint32_t> isoinfoExtents(const std::string& image)
{
    // Error output is merged in so that it shows up in the failure message below.
    ToolResult r = runTool("isoinfo -i " + shellQuote(image) + " -l 2>&1");
    EXPECT_EQ(r.status, 0) << r.output;
    std::map<std::string, std::uint32_t> out;
    std::istringstream in(r.output);
    std::uint32_t extent;
    std::string flags, name;
    // The map is keyed by the bare name, so of two files with the same name in different folders
    // only the one listed last is kept.
    for (std::string l; std::getline(in, l);)
        if (parseIsoinfoLine(l, extent, flags, name) && name != "." && name != "..") out[name] = extent;
    return out;
}

}  // namespace

// Expected layout: descriptor in sector 16, terminator in 17, four path tables in 18 to 21, the
// root directory in 22, PSP_GAME in 23, UMD_DATA.BIN in 24 and X.BIN in 25 to 27, since 5000 bytes
// need three sectors. That makes 28 sectors.
TEST(IsoWriter, WorkedExampleByteForByte)
{
    Iso iso;
    Contents contents;
    Bytes umd = textBytes(100, 1);
    // Replaces just the first 32 of the 100 bytes. The check on `umd_data` below shows that those
    // 32 characters are what is taken from the file.
    std::memcpy(umd.data(), "ULKV-00561|0123456789ABCDEF|0001", 32);
    contents.bytes["UMD_DATA.BIN"] = umd;
    contents.bytes["X.BIN"] = randomBytes(5000, 2);
    auto umdEntry = Entry::make("UMD_DATA.BIN", iso);
    iso.root().add_child(umdEntry);
    auto game = Folder::make("PSP_GAME", iso);
    iso.root().add_child(game);
    auto x = Entry::make("X.BIN", iso);
    game->add_child(x);
    contents.install(iso);

    // The two clock readings enclose the write, giving a range in which the root's date must fall.
    TimeMs before = currentTimeMs();
    Bytes image = writeImage(iso);
    TimeMs after = currentTimeMs();

    EXPECT_EQ(iso.umd_data, "ULKV-00561|0123456789ABCDEF|0001");
    // 9 bytes for the root, 1 pad byte and 16 for PSP_GAME (8 fixed bytes and 8 letters) make 26.
    EXPECT_EQ(iso.path_table_size(), 26u);
    EXPECT_EQ(iso.data_start(), 22u);
    EXPECT_EQ(game->dir_number(), 2u);
    EXPECT_EQ(iso.root().lba(), 22u);
    EXPECT_EQ(game->lba(), 23u);
    EXPECT_EQ(umdEntry->lba(), 24u);
    EXPECT_EQ(x->lba(), 25u);
    ASSERT_EQ(image.size(), 28u * 2048);

    // The two dates that depend on the clock: the root's record date and the creation date.
    const std::uint8_t* rootDate = &image[16 * 2048 + 156 + 18];
    std::tm tm{};
    tm.tm_year = rootDate[0];
    tm.tm_mon = rootDate[1] - 1;
    tm.tm_mday = rootDate[2];
    tm.tm_hour = rootDate[3];
    tm.tm_min = rootDate[4];
    tm.tm_sec = rootDate[5];
    TimeMs rootTime = TimeMs(timegm(&tm)) * 1000;
    // The record holds whole seconds, so up to 1000 ms are lost to rounding down; a further minute
    // is allowed on top. The upper bound needs no slack, because rounding down cannot move the
    // time past `after`.
    EXPECT_GE(rootTime, before - 1000 - 60000);
    EXPECT_LE(rootTime, after);
    // Sixteen digits, of which the last two are hundredths of a second, written as "00". The text
    // is copied into the expected image further down because it depends on the clock.
    std::string creation(reinterpret_cast<const char*>(&image[16 * 2048 + 813]), 16);
    EXPECT_TRUE(std::all_of(creation.begin(), creation.end(), ::isdigit)) << creation;
    EXPECT_EQ(creation.substr(14), "00");

    // Entries that were given no date carry 1 January 1970; the root alone gets the time of
    // writing.
    const std::uint8_t epoch[7] = {70, 1, 1, 0, 0, 0, 0};
    std::uint8_t now[7];
    // Taken from the image itself, so the byte comparison proves that the root's date is the same
    // wherever it is repeated, while the range check above proves that it is plausible.
    std::memcpy(now, rootDate, 7);

    Bytes expected(28 * 2048, 0);
    std::fill(expected.begin() + 14 * 2048, expected.begin() + 16 * 2048, ' ');
    // Primary volume descriptor.
    std::size_t p = 16 * 2048;
    expected[p] = 1;
    put(expected, p + 1, toBytes("CD001"));
    expected[p + 6] = 1;
    putText(expected, p + 8, 32, "PSP GAME");
    putText(expected, p + 40, 32, "");
    // Numbers in the descriptor are mostly stored twice, little-endian and then big-endian. The
    // path table positions are the exception: two little-endian ones, then two big-endian ones.
    putLe32(&expected[p + 80], 28);
    putBe32(&expected[p + 84], 28);
    putLe16(&expected[p + 120], 1);
    putBe16(&expected[p + 122], 1);
    putLe16(&expected[p + 124], 1);
    putBe16(&expected[p + 126], 1);
    putLe16(&expected[p + 128], 2048);
    putBe16(&expected[p + 130], 2048);
    putLe32(&expected[p + 132], 26);
    putBe32(&expected[p + 136], 26);
    putLe32(&expected[p + 140], 18);
    putLe32(&expected[p + 144], 19);
    putBe32(&expected[p + 148], 20);
    putBe32(&expected[p + 152], 21);
    // `xaRecord` gives 33 + 1 + 14 = 48 bytes for a one-byte name, but the descriptor has room for
    // 34 only. The XA area is cut off, and the length byte must be set again to match.
    Bytes rootRecord = xaRecord(std::string(1, '\0'), 22, 2048, true, now);
    rootRecord.resize(34);
    rootRecord[0] = 34;
    put(expected, p + 156, rootRecord);
    putText(expected, p + 190, 128, "");
    putText(expected, p + 318, 128, "");
    putText(expected, p + 446, 128, "");
    putText(expected, p + 574, 128, "PSP GAME");
    putText(expected, p + 702, 37, "");
    putText(expected, p + 739, 37, "");
    putText(expected, p + 776, 37, "");
    put(expected, p + 813, toBytes(creation));
    // Each of these dates takes 17 bytes: sixteen '0' characters and a last byte that stays zero
    // from the initial fill.
    for (std::size_t d : {830u, 847u, 864u}) putText(expected, p + d, 16, "0000000000000000");
    expected[p + 881] = 2;
    // The UMD text lies at 883 and is padded for 141 bytes, up to offset 1024 where the XA mark
    // begins.
    putText(expected, p + 883, 141, "ULKV-00561|0123456789ABCDEF|0001");
    putText(expected, p + 1024, 115, "CD-XA001");
    putText(expected, p + 1139, 256, "");
    // Set terminator.
    expected[17 * 2048] = 255;
    put(expected, 17 * 2048 + 1, toBytes("CD001"));
    expected[17 * 2048 + 6] = 1;
    // Path tables: root (9 bytes), one pad byte, PSP_GAME (16 bytes).
    for (int t = 0; t < 4; ++t) {
        std::size_t at = std::size_t(18 + t) * 2048;
        // Tables 0 and 1, in sectors 18 and 19, are little-endian; 2 and 3, in sectors 20 and 21,
        // hold the same records big-endian.
        bool big = t >= 2;
        Bytes root = {1, 0, 0, 0, 0, 0, 0, 0, 0};
        big ? putBe32(&root[2], 22) : putLe32(&root[2], 22);
        big ? putBe16(&root[6], 1) : putLe16(&root[6], 1);
        put(expected, at, root);
        Bytes g = {8, 0, 0, 0, 0, 0, 0, 0};
        big ? putBe32(&g[2], 23) : putLe32(&g[2], 23);
        // The parent is given by directory number, and the root is number 1, which is also its own
        // parent.
        big ? putBe16(&g[6], 1) : putLe16(&g[6], 1);
        Bytes name = toBytes("PSP_GAME");
        g.insert(g.end(), name.begin(), name.end());
        put(expected, at + 10, g);
    }
    // Root directory: ".", "..", UMD_DATA.BIN, PSP_GAME (48 + 48 + 60 + 56 = 212 bytes).
    std::size_t r = 22 * 2048;
    // Records follow the order of the `add_child` calls, not the alphabet: UMD_DATA.BIN stands
    // before PSP_GAME although it would sort after it. The data goes the other way round, with
    // directories placed before files.
    for (const Bytes& rec :
         {xaRecord(std::string(1, '\0'), 22, 2048, true, now), xaRecord(std::string(1, '\1'), 22, 2048, true, now),
          xaRecord("UMD_DATA.BIN", 24, 100, false, epoch), xaRecord("PSP_GAME", 23, 2048, true, epoch)}) {
        put(expected, r, rec);
        r += rec.size();
    }
    EXPECT_EQ(r - 22 * 2048, 212u);
    // PSP_GAME: ".", ".." (the root's record), X.BIN.
    r = 23 * 2048;
    for (const Bytes& rec :
         {xaRecord(std::string(1, '\0'), 23, 2048, true, epoch), xaRecord(std::string(1, '\1'), 22, 2048, true, now),
          xaRecord("X.BIN", 25, 5000, false, epoch)}) {
        put(expected, r, rec);
        r += rec.size();
    }
    put(expected, 24 * 2048, umd);
    put(expected, 25 * 2048, contents.bytes["X.BIN"]);

    // Compared one sector at a time, so a failure names the sector instead of printing two whole
    // images.
    for (std::size_t s = 0; s < 28; ++s) EXPECT_EQ(sector(image, s), sector(expected, s)) << "sector " << s;
    // UMD_DATA.BIN was asked for first (by read_umd_data), then X.BIN during layout.
    EXPECT_EQ(contents.asked, (std::vector<std::string>{"/UMD_DATA.BIN", "/PSP_GAME/X.BIN"}));
}

TEST(IsoWriter, RecordPackingAtSectorEnds)
{
    // Records with the XA area always have an even length, so the byte-exact case is shown
    // without it: "." and ".." take 68 bytes and seven records of 247 bytes (names of 214
    // characters) reach 1797, leaving 251 bytes in the sector. A record that would end exactly
    // on the sector's last byte moves on; one a byte shorter stays.
    for (int lastFits : {0, 1}) {
        SCOPED_TRACE(lastFits);
        Iso iso;
        iso.xa = false;
        for (int i = 0; i < 7; ++i) iso.root().add_child(Entry::make(std::string(214, char('A' + i)), iso));
        // Without XA a record is 33 bytes plus the name: 217 characters give 250, ending one byte
        // before the sector does, and 218 give 251, which would fill it exactly.
        std::string last(lastFits ? 217 : 218, 'H');
        auto e = Entry::make(last, iso);
        iso.root().add_child(e);
        EXPECT_EQ(e->dr_size(0), lastFits ? 250u : 251u);
        EXPECT_EQ(iso.root().data_size(0), lastFits ? 2048u : 4096u);
        Bytes image = writeImage(iso);
        std::size_t root = std::size_t(iso.root().lba()) * 2048;
        std::size_t at = root + 68 + 7 * 247;
        if (lastFits) {
            EXPECT_EQ(image[at], 250);
        } else {
            // A zero where a length byte is due tells a reader to go on at the next sector, so the
            // rest of this one must stay zero.
            EXPECT_EQ(image[at], 0);
            EXPECT_EQ(image[root + 2048], 251);
        }
        // Our own reader finds every name again.
        Iso back(std::make_shared<MemoryStream>(image));
        EXPECT_EQ(back.root().child_entries().size(), 8u);
        EXPECT_EQ(back.root().child_entries().back()->name(), last);
    }
}

TEST(IsoWriter, EmptyFilesEmptyFoldersAndXaPadding)
{
    Iso iso;
    Contents contents;
    contents.bytes["A.BIN"] = Bytes(10, 1);
    contents.bytes["EMPTY"] = {};
    contents.bytes["B.BIN"] = Bytes(3000, 2);
    auto empty = Folder::make("EMPTYDIR", iso);
    iso.root().add_child(empty);
    for (const char* n : {"A.BIN", "EMPTY", "B.BIN"}) iso.root().add_child(Entry::make(n, iso));
    contents.install(iso);
    Bytes image = writeImage(iso);

    auto a = iso.get("A.BIN"), z = iso.get("EMPTY"), b = iso.get("B.BIN");
    auto lba = [](const FS_EntryPtr& e) { return std::static_pointer_cast<Entry>(e)->lba(); };
    // An empty file has no sectors: the next file starts where it does.
    EXPECT_EQ(lba(z), lba(a) + 1);
    EXPECT_EQ(lba(b), lba(z));
    // B.BIN comes last, and its 3000 bytes take two sectors.
    EXPECT_EQ(image.size(), (lba(b) + 2) * 2048);
    // An empty folder has one sector holding "." and ".." only.
    EXPECT_EQ(empty->data_size(0), 2048u);
    std::size_t at = std::size_t(empty->lba()) * 2048;
    EXPECT_EQ(image[at], 48);
    EXPECT_EQ(image[at + 48], 48);
    EXPECT_EQ(image[at + 96], 0);
    // Even names get a pad byte before the XA area, odd names none.
    EXPECT_EQ(std::static_pointer_cast<Entry>(z)->dr_size(0), 33u + 5 + 14);
    EXPECT_EQ(std::static_pointer_cast<Entry>(a)->dr_size(0), 33u + 5 + 14);
    EXPECT_EQ(empty->dr_size(0), 33u + 8 + 1 + 14);
    // The root's ".." equals its "." but for the name byte.
    std::size_t root = std::size_t(iso.root().lba()) * 2048;
    Bytes self(image.begin() + std::ptrdiff_t(root), image.begin() + std::ptrdiff_t(root + 48));
    Bytes parent(image.begin() + std::ptrdiff_t(root + 48), image.begin() + std::ptrdiff_t(root + 96));
    EXPECT_EQ(self[33], 0);
    EXPECT_EQ(parent[33], 1);
    // Offset 33 is where the name starts in a record. Once that byte is made equal, nothing else
    // may differ, including position, length and date.
    parent[33] = 0;
    EXPECT_EQ(self, parent);
    // Without XA records are 33 + n bytes.
    Iso plain;
    plain.xa = false;
    auto f = Entry::make("AB", plain);
    // 33 + 2 for the entry's own name. With the argument 1 the result is 33 + 1, the size for a
    // one-byte name such as the one "." has.
    EXPECT_EQ(f->dr_size(0), 35u);
    EXPECT_EQ(f->dr_size(1), 34u);
}

TEST(IsoWriter, LinkedFilesShareOneExtent)
{
    TempDir tmp;
    Iso iso;
    Contents contents;
    contents.bytes["dummy.adx"] = textBytes(3000, 4);
    contents.bytes["keep.bin"] = randomBytes(5000, 5);
    contents.links["bgm_1.adx"] = "dummy.adx";
    contents.links["bgm_2.adx"] = "dummy.adx";
    auto sound = Folder::make("sound", iso);
    iso.root().add_child(sound);
    // The links are added ahead of the file they share, so their position has to be resolved from
    // an entry that comes later in the folder.
    for (const char* n : {"bgm_1.adx", "bgm_2.adx", "dummy.adx", "keep.bin"}) sound->add_child(Entry::make(n, iso));
    contents.install(iso);
    Bytes image = writeImage(iso);
    putFile(tmp.path() / "linked.iso", image);

    auto extents = isoinfoExtents(tmp.file("linked.iso"));
    // Must stop the test here: `operator[]` gives 0 for an absent name, so missing names would
    // compare as equal extents.
    ASSERT_EQ(extents.count("dummy.adx"), 1u);
    EXPECT_EQ(extents["bgm_1.adx"], extents["dummy.adx"]);
    EXPECT_EQ(extents["bgm_2.adx"], extents["dummy.adx"]);
    EXPECT_NE(extents["keep.bin"], extents["dummy.adx"]);
    // The dummy's bytes are stored once: the image holds the directories and two files.
    EXPECT_EQ(image.size(), (iso.data_start() + 2 + 2 + 3) * 2048);

    Iso back(std::make_shared<MemoryStream>(image));
    // The link has no length of its own; its record repeats the target's 3000.
    EXPECT_EQ(back.get("sound/bgm_2.adx")->size(), 3000u);
    EXPECT_EQ(back.get("sound/bgm_2.adx")->read_all(), contents.bytes["dummy.adx"]);
}

// The image is written front to back, every byte once, so that a compressor can take its
// sectors as they come: with folders made between files, links, empty files and path tables
// of several sectors. Its size is told once laid out, and every entry is reported once.
TEST(IsoWriter, WritesFrontToBackEveryByteOnce)
{
    class Recorder : public MemoryStream {
    public:
        void write(ByteSpan d) override
        {
            // Position and running total agree only if nothing was skipped or revisited, so a jump
            // forward is caught here as well as a jump back.
            if (position() != written) backwards.push_back(position());
            MemoryStream::write(d);
            written += d.size();
        }
        std::uint64_t written = 0;
        std::vector<std::uint64_t> backwards;
    };
    Iso iso;
    Contents contents;
    contents.bytes["A.BIN"] = randomBytes(5000, 1);
    contents.links["LINK.BIN"] = "A.BIN";
    iso.root().add_child(Entry::make("A.BIN", iso));
    for (int f = 0; f < 150; ++f) {
        // Long names fill the path tables past one sector each.
        auto folder = Folder::make(fmt::format("FOLDER_WITH_A_LONG_NAME_{:03}", f), iso);
        iso.root().add_child(folder);
        std::string name = fmt::format("F{}.BIN", f);
        // The length grows with the folder number, from an empty file in folder 0 to 14453 bytes
        // in folder 149.
        contents.bytes[name] = textBytes(std::size_t(f) * 97, unsigned(f));
        folder->add_child(Entry::make(name, iso));
        // Folders 0, 50 and 100 each get a link of the same name, and they share the extent of
        // A.BIN in the root.
        if (f % 50 == 0) folder->add_child(Entry::make("LINK.BIN", iso));
    }
    contents.install(iso);
    std::uint64_t announced = 0;
    iso.laid_out = [&](std::uint64_t size) { announced = size; };
    std::vector<std::uint64_t> reported;
    iso.write_progress = [&](Entry&, std::uint64_t index, std::uint64_t count) {
        EXPECT_EQ(count, iso.entries().size());
        reported.push_back(index);
    };
    auto out = std::make_shared<Recorder>();
    iso.write(out);

    EXPECT_GT(iso.path_table_size(), 2048u);
    // The streamed message is evaluated only when the check fails, so `front()` is not called on
    // an empty list.
    EXPECT_TRUE(out->backwards.empty()) << out->backwards.front();
    // Together with the check in `write`, this shows that the image has no gaps and no byte
    // written twice.
    EXPECT_EQ(out->written, out->size());
    EXPECT_EQ(announced, out->size());
    EXPECT_EQ(iso.image_size(), out->size());
    ASSERT_EQ(reported.size(), iso.entries().size());
    // The index starts at 0 and goes up by one with each entry, without repeats.
    for (std::size_t i = 0; i < reported.size(); ++i) EXPECT_EQ(reported[i], i);
    Iso back(out);
    EXPECT_EQ(back.get("FOLDER_WITH_A_LONG_NAME_149/F149.BIN")->read_all(), contents.bytes["F149.BIN"]);
    EXPECT_EQ(back.get("FOLDER_WITH_A_LONG_NAME_100/LINK.BIN")->read_all(), contents.bytes["A.BIN"]);
}

// A large file moves the written bytes within it, block by block, so that a display of the
// write's progress in bytes does not stand still on it; the count never runs backwards and
// ends at the data area's size.
TEST(IsoWriter, ReportsBytesWithinALargeFile)
{
    Iso iso;
    Contents contents;
    const std::size_t big = (3u << 20) + 12345;  // more than three copy blocks
    contents.bytes["MOVIE.PMF"] = randomBytes(big, 7);
    contents.bytes["SMALL.BIN"] = randomBytes(100, 8);
    iso.root().add_child(Entry::make("SMALL.BIN", iso));
    // Added last so that `entryStarts.back()` further down is the count at which this file begins.
    iso.root().add_child(Entry::make("MOVIE.PMF", iso));
    contents.install(iso);
    std::vector<std::uint64_t> entryStarts;
    std::vector<std::uint64_t> withinFiles;
    iso.write_progress = [&](Entry&, std::uint64_t, std::uint64_t) { entryStarts.push_back(iso.data_bytes_written()); };
    iso.write_bytes_progress = [&] { withinFiles.push_back(iso.data_bytes_written()); };
    const Bytes image = writeImage(iso);

    ASSERT_FALSE(entryStarts.empty());
    // The large file is told at least once per block, beyond its entry's start.
    EXPECT_GE(withinFiles.size(), 4u);
    EXPECT_TRUE(std::is_sorted(withinFiles.begin(), withinFiles.end()));
    // Greater than three blocks, not equal: the short remainder after the third block must be
    // reported too.
    EXPECT_GT(withinFiles.back() - entryStarts.back(), 3u << 20);
    // The last report inside a file may lie below the total; only the count after the write,
    // checked next, has to match the data area's size.
    EXPECT_LE(withinFiles.back(), iso.data_bytes());
    EXPECT_EQ(iso.data_bytes_written(), iso.data_bytes());
    Iso back(std::make_shared<MemoryStream>(image));
    EXPECT_EQ(back.get("MOVIE.PMF")->read_all(), contents.bytes["MOVIE.PMF"]);
}

TEST(IsoWriter, InternalErrors)
{
    // A link to a linked file.
    {
        Iso iso;
        Contents contents;
        contents.bytes["C"] = Bytes(10, 1);
        // Only one step is allowed: A may not share B's place when B itself shares C's.
        contents.links["A"] = "B";
        contents.links["B"] = "C";
        for (const char* n : {"A", "B", "C"}) iso.root().add_child(Entry::make(n, iso));
        contents.install(iso);
        MemoryStream out;
        EXPECT_THROW_MSG(iso.write_descriptors(out), "linked file to another linked");
    }
    // A link chain that loops.
    {
        Iso iso;
        Contents contents;
        contents.links["A"] = "B";
        contents.links["B"] = "A";
        for (const char* n : {"A", "B"}) iso.root().add_child(Entry::make(n, iso));
        contents.install(iso);
        // Asking for the size of A follows the link to B and from there back to A, so the loop has
        // to be noticed while links are followed. No write is needed to provoke it.
        EXPECT_THROW_MSG(iso.file_entries()[0]->data_size(0), "Detected loop at starts_at. linked");
    }
    // A stream longer than the declared length stops before it overruns the next extent; one
    // shorter than declared would leave zeros where the record promises data.
    struct Mismatch {
        const char* name;
        std::size_t streamSize;
        const char* message;
    };
    for (const Mismatch& m :
         {Mismatch{"LONG", 5000, "entry exceeded its expected size 100 <- 5000 (/LONG)"},
          Mismatch{"SHORT", 10,
                   "'/SHORT' ended after 10 of its 100 bytes: what it is read from is shorter than its record says"}}) {
        Iso iso;
        iso.root().add_child(Entry::make(m.name, iso));
        // Both cases declare 100 bytes, and only the stream's real size differs: 5000 is too many,
        // 10 too few. `m` is captured by reference, which is enough because the image does not
        // outlive the loop's pass.
        iso.content_provider = [&m](Entry&, ContentRecord& c) {
            c.data = std::make_shared<MemoryStream>(Bytes(m.streamSize, 1));
            c.length = 100;
        };
        auto out = std::make_shared<MemoryStream>();
        EXPECT_THROW_MSG(iso.write(out), m.message);
    }
    // Names longer than a record can hold, attaching twice, using an entry before layout.
    {
        Iso iso;
        // A record's length is held in one byte, so 33 + 300 cannot be expressed. The failure
        // comes as soon as the folder adds up its records.
        auto e = Entry::make(std::string(300, 'N'), iso);
        iso.root().add_child(e);
        EXPECT_THROW_MSG(iso.root().data_size(0),
                         "Name too long for a directory record: '/" + std::string(300, 'N') + "'");
        EXPECT_THROW_MSG(iso.root().add_child(e), "add_child: '/" + std::string(300, 'N') + "' is attached already");
        EXPECT_THROW_MSG(e->starts_at(0), "starts_at: '/" + std::string(300, 'N') + "' has no place in the image");
        // An entry belongs to the image it was made for and cannot be attached to the tree of
        // another one.
        Iso other;
        EXPECT_THROW_MSG(other.root().add_child(Entry::make("X", iso)), "add_child: not an entry of this image");
    }
    // Cancelling between entries.
    {
        Iso iso;
        iso.root().add_child(Entry::make("A", iso));
        iso.cancelled = [] { return true; };
        auto out = std::make_shared<MemoryStream>();
        EXPECT_THROW_MSG(iso.write(out), "Cancelled");
    }
}

// The files' streams are read on a thread of their own, ahead of the writer and in its order:
// each from its start, in pieces of one read, to its end, and a stream's failure comes out
// where the writer reaches it, after every byte before it.
TEST(IsoWriter, FilesAreReadAheadInTheWritersOrder)
{
    class Watched : public MemoryStream {
    public:
        Watched(Bytes bytes, int failingRead) : MemoryStream(std::move(bytes)), failingRead_(failingRead) {}
        std::size_t read(MutableByteSpan buffer) override
        {
            // Noted before the check, so the count includes the current read: `failingRead_`
            // counts from 1, and 0 never matches.
            readers.push_back(std::this_thread::get_id());
            if (int(readers.size()) == failingRead_) fail("the disc is scratched");
            return MemoryStream::read(buffer);
        }
        std::vector<std::thread::id> readers;

    private:
        int failingRead_;
    };
    constexpr std::size_t kPiece = FileReadAhead::kPieceBytes;
    // Sizes around the piece limit: empty, below it, exactly one piece, one byte over, several
    // pieces with a remainder, and a small file to follow the large one.
    const std::size_t sizes[] = {0, 10, kPiece, kPiece + 1, 3 * kPiece + 5, 7};
    struct Case {
        int failingFile;  // -1: none
        int failingRead;  // 1: the file's first read
    };
    // The second case fails after two whole pieces of the large file were delivered; the third on
    // a file's very first read, right after an empty file.
    for (const Case& c : {Case{-1, 0}, Case{4, 3}, Case{1, 1}}) {
        SCOPED_TRACE(testing::Message() << "file " << c.failingFile << " fails at read " << c.failingRead);
        std::vector<std::shared_ptr<Watched>> watched;
        std::vector<StreamPtr> files;
        for (std::size_t i = 0; i < std::size(sizes); ++i) {
            watched.push_back(std::make_shared<Watched>(randomBytes(sizes[i], unsigned(i + 1)),
                                                        int(i) == c.failingFile ? c.failingRead : 0));
            // Read from its start, wherever it was left.
            watched.back()->seek(std::int64_t(sizes[i] / 2));
            files.push_back(watched.back());
        }
        FileReadAhead ahead(files);
        for (std::size_t i = 0; i < std::size(sizes); ++i) {
            Bytes got;
            std::size_t pieces = 0;
            auto take = [&] {
                for (;;) {
                    // An empty piece marks the end of file `i`, so an empty file gives one at once
                    // and counts no pieces. Files are asked for in the order in which they were
                    // handed over.
                    const ByteSpan piece = ahead.next(i);
                    if (piece.empty()) return;
                    EXPECT_LE(piece.size(), kPiece);
                    got.insert(got.end(), piece.begin(), piece.end());
                    ++pieces;
                }
            };
            if (int(i) == c.failingFile) {
                EXPECT_THROW_MSG(take(), "the disc is scratched");
                // The pieces read before the failure must still arrive: a failure at read 3 leaves
                // exactly two.
                EXPECT_EQ(pieces, std::size_t(c.failingRead - 1));
                EXPECT_EQ(got,
                          Bytes(watched[i]->data().begin(), watched[i]->data().begin() + std::ptrdiff_t(got.size())));
                // Nothing is asked for after a failure, so `ahead` is also destroyed here while
                // later files are still undelivered.
                break;
            }
            take();
            EXPECT_EQ(got, watched[i]->data()) << i;
            // Division rounded up: `kPiece` + 1 bytes make 2 pieces, 3 * `kPiece` + 5 make 4, and
            // 0 make none.
            EXPECT_EQ(pieces, (sizes[i] + kPiece - 1) / kPiece) << i;
        }
        // Where threads are not available, reads may happen on the caller's own thread, so the
        // identity check is left out.
        if (c.failingFile < 0 && kThreadsAvailable) {
            for (const auto& w : watched)
                for (std::thread::id reader : w->readers) EXPECT_NE(reader, std::this_thread::get_id());
        }
    }
}

TEST(IsoWriter, ReadUmdDataReportsWhatIsMissing)
{
    testing::internal::CaptureStdout();
    Iso none;
    // A missing file keeps the text set earlier, whereas a file that is too short, here 10 bytes,
    // leaves it empty. Neither case throws; the reason is printed to standard output instead.
    none.umd_data = "before";
    none.read_umd_data();
    Iso shortFile;
    shortFile.root().add_child(Entry::make("UMD_DATA.BIN", shortFile));
    shortFile.content_provider = [](Entry&, ContentRecord& c) {
        c.data = std::make_shared<MemoryStream>(Bytes(10, 'x'));
        c.length = 10;
    };
    shortFile.read_umd_data();
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(none.umd_data, "before");
    EXPECT_EQ(shortFile.umd_data, "");
    EXPECT_EQ(out,
              "no UMD_DATA.BIN (Can't open or create 'UMD_DATA.BIN')\nno UMD_DATA.BIN (Unexpected end of stream)\n");
}

TEST(IsoWriter, LatentStreamsOpenOnFirstUse)
{
    TempDir tmp;
    putFile(tmp.path() / "f.bin", toBytes("file bytes"));
    FileLatent file(tmp.file("f.bin"));
    FileLatent missing(tmp.file("none.bin"));
    EXPECT_EQ(file.position(), 0u);  // nothing opened yet: a missing file is not noticed
    EXPECT_EQ(missing.position(), 0u);
    EXPECT_EQ(file.size(), 10u);
    EXPECT_EQ(toString(file.readToEnd()), "file bytes");
    EXPECT_FALSE(file.writeable());
    // Asking for the size has to open the file, so this is where its absence comes out.
    EXPECT_THROW(missing.size(), Error);

    auto memory = std::make_shared<MemoryStream>(toBytes("memory"));
    // The stream underneath could be written to, but the wrapper refuses.
    DummyLatent dummy(memory);
    EXPECT_EQ(dummy.size(), 6u);
    EXPECT_THROW_MSG(dummy.write(toBytes("x")), "Stream is not writeable");

    Iso iso;
    auto e = Entry::make("E", iso);
    // The entry has no content, so there is no stream to open. As with the file above, that goes
    // unnoticed until something beyond the position is asked for.
    FS_Entry_Latent latent(e);
    EXPECT_EQ(latent.position(), 0u);
    EXPECT_THROW_MSG(latent.size(), "Not opened stream");
}

TEST(IsoWriter, PeersAcceptTheImageAndItReadsBack)
{
    TempDir tmp;
    Iso iso;
    Contents contents;
    auto game = Folder::make("PSP_GAME", iso);
    auto sys = Folder::make("SYSDIR", iso);
    auto usr = Folder::make("USRDIR", iso);
    auto empty = Folder::make("EMPTY", iso);
    iso.root().add_child(game);
    game->add_child(sys);
    game->add_child(usr);
    usr->add_child(empty);
    std::vector<std::pair<EntryPtr, Bytes>> files;
    // Content is stored by bare name, so names must be unique across the whole tree, not just
    // within a folder. `data` is copied into `contents` before it is moved into `files`.
    auto add = [&](Entry& dir, const std::string& name, Bytes data) {
        auto e = Entry::make(name, iso);
        dir.add_child(e);
        contents.bytes[name] = data;
        files.emplace_back(e, std::move(data));
    };
    add(iso.root(), "UMD_DATA.BIN", toBytes("ULKV-00561|0000000000000001|0001|G"));
    add(*sys, "BOOT.BIN", randomBytes(100000, 1));
    add(*sys, "zero.bin", {});
    // Each record takes 33 + 12 + 1 + 14 = 60 bytes, so 70 of them spread the USRDIR directory
    // over three sectors and the tools have to follow records across sector ends.
    for (int i = 0; i < 70; ++i)
        add(*usr, fmt::format("file_{:03}.dat", i), textBytes(std::size_t(i * 97 + 1), unsigned(i)));
    contents.install(iso);
    putFile(tmp.path() / "out.iso", writeImage(iso));
    std::string image = tmp.file("out.iso");

    ToolResult test = runTool("7zz t " + shellQuote(image) + " 2>&1");
    EXPECT_EQ(test.status, 0) << test.output;
    fs::path x = tmp.path() / "x";
    ToolResult extract = runTool("7zz x -o" + shellQuote(x.string()) + " " + shellQuote(image) + " 2>&1");
    ASSERT_EQ(extract.status, 0) << extract.output;
    EXPECT_TRUE(fs::is_directory(x / "PSP_GAME" / "USRDIR" / "EMPTY"));
    for (const auto& [entry, data] : files) {
        SCOPED_TRACE(entry->path());
        // An entry's path begins with a slash, so it can be appended to the folder's name
        // directly.
        EXPECT_EQ(fileBytes(x.string() + entry->path()), data);
        // Error output is not merged in here, because the output is compared with the file's
        // bytes.
        ToolResult one = runTool("isoinfo -i " + shellQuote(image) + " -x " + shellQuote(entry->path()));
        EXPECT_EQ(one.status, 0);
        EXPECT_EQ(one.output, std::string(data.begin(), data.end()));
    }
    Iso back(image);
    for (const auto& [entry, data] : files) EXPECT_EQ(back.get(entry->path())->read_all(), data) << entry->path();
}
