#include "SampleDisc.h"

#include <fmt/format.h>

#include <map>

#include "PatternStream.h"
#include "SampleExecutable.h"
#include "assembler/Assembler.h"
#include "assembler/OriginalTexts.h"
#include "btd/BTD.h"
#include "sfs/sfs_iso/Folder.h"
#include "sfs/sfs_iso/Iso.h"
#include "stream/FileStream.h"
#include "stream/MemoryStream.h"
#include "texts/PoTable.h"

namespace quill::sample {

namespace {

constexpr std::uint64_t kKiB = 1024;
constexpr std::uint64_t kMiB = 1024 * kKiB;

// How well each kind of content compresses: the share of random bytes in every block.
constexpr double kCodeShare = 1.0;
constexpr double kBaseShare = 0.25;
constexpr double kVoiceShare = 0.94;
constexpr double kMusicShare = 0.87;
constexpr double kEffectShare = 0.6;
constexpr double kMovieShare = 0.97;

// Builds the tree and remembers each file's content until the writer asks for it.
class DiscBuilder {
public:
    DiscBuilder()
    {
        iso_.content_provider = [this](Entry& e, ContentRecord& c) { provide(e, c); };
    }

    Entry& folder(const std::string& path)
    {
        Entry* at = &iso_.root();
        std::size_t start = 0;
        while (start < path.size()) {
            std::size_t slash = path.find('/', start);
            std::string name = path.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
            start = slash == std::string::npos ? path.size() : slash + 1;
            FS_EntryPtr child = at->find_child(name);
            if (!child) {
                auto f = Folder::make(name, iso_);
                at->add_child(f);
                child = f;
            }
            at = static_cast<Entry*>(child.get());
        }
        return *at;
    }

    void file(const std::string& path, StreamPtr content)
    {
        std::size_t slash = path.rfind('/');
        Entry& dir = slash == std::string::npos ? iso_.root() : folder(path.substr(0, slash));
        fileIn(dir, slash == std::string::npos ? path : path.substr(slash + 1), std::move(content));
    }

    void fileIn(Entry& dir, const std::string& name, StreamPtr content)
    {
        auto e = Entry::make(name, iso_);
        dir.add_child(e);
        contents_[e.get()] = std::move(content);
    }

    void bytes(const std::string& path, Bytes data) { file(path, std::make_shared<MemoryStream>(std::move(data))); }

    void pattern(const std::string& path, std::uint64_t size, double share)
    {
        file(path, std::make_shared<PatternStream>(size, ++seed_ * 7919, share));
    }

    Iso& iso() { return iso_; }

private:
    void provide(Entry& e, ContentRecord& c)
    {
        StreamPtr s = contents_.at(&e);
        s->seek(0);
        c.length = s->size();
        c.data = std::move(s);
    }

    Iso iso_;
    std::map<const Entry*, StreamPtr> contents_;
    std::uint64_t seed_ = 0;
};

Bytes assembleOriginal(const std::string& sourcePath, const Translate& original)
{
    Assembler assembler;
    assembler.setTranslate(&original);
    FileStream source(sourcePath, FileMode::Read);
    MemoryStream out;
    assembler.assemble(source, out);
    return std::move(out.data());
}

// A topic file with the game's own texts: the PO files' source lines (a text of its own for a
// topic that the PO file lacks), and made-up tags and opaque fields.
Bytes topicFile(const std::string& base, const PoTable& po, std::uint64_t seed)
{
    PatternStream pattern(BTD::kSize, seed, 1.0);
    Bytes fill(BTD::kSize);
    pattern.readExact(fill);
    // Start from made-up opaque bytes and short tags, then give every text field a real text.
    for (std::size_t t = 0; t < BTD::kTopicCount; ++t)
        for (std::size_t q = 0; q < BTD::kQuestionCount; ++q) {
            std::uint8_t* tag = fill.data() + BTD::kTopicsOffset + t * BTD::kTopicSize + 4 /* topic head */ +
                                q * BTD::kQuestionSize + BTD::kTagOffset;
            std::string text = fmt::format("q{:02}_{}", t, q);
            std::fill_n(tag, BTD::kTagSize, std::uint8_t(0));
            std::copy(text.begin(), text.end(), tag);
        }
    MemoryStream start(fill);
    BTD btd = BTD::read(start);
    auto source = [&](const std::string& id, const std::string& fallback) {
        const PoEntry* e = po.find(id);
        return e ? e->source : fallback;
    };
    auto topics = btd.topics();
    for (std::size_t t = 0; t < topics.size(); ++t) {
        topics[t].setName(source(fmt::format("mpt_{}_{}", base, t), fmt::format("Sonota {}", t)));
        auto questions = topics[t].questions();
        for (std::size_t q = 0; q < questions.size(); ++q)
            questions[q].setText(source(fmt::format("mpq_{}_{}_{}", base, t, q), fmt::format("Nani ka {}-{}?", t, q)));
    }
    MemoryStream out;
    btd.write(out);
    return std::move(out.data());
}

// A 32-bit GIM picture (little-endian), a diagonal gradient of the given colour.
Bytes gimPicture(std::uint16_t width, std::uint16_t height, std::uint32_t colour)
{
    auto put16 = [](Bytes& b, std::uint16_t v) {
        b.push_back(std::uint8_t(v));
        b.push_back(std::uint8_t(v >> 8));
    };
    auto put32 = [](Bytes& b, std::uint32_t v) {
        for (int i = 0; i < 4; ++i) b.push_back(std::uint8_t(v >> (8 * i)));
    };
    auto block = [&](std::uint16_t id, const Bytes& content) {
        Bytes b;
        put16(b, id);
        put16(b, 0);
        put32(b, std::uint32_t(16 + content.size()));
        put32(b, 0x10);
        put32(b, 0x10);
        b.insert(b.end(), content.begin(), content.end());
        return b;
    };
    constexpr int kTileWidth = 4, kTileHeight = 8;  // 32-bit pixels: 16 bytes a tile row
    Bytes image;
    put32(image, 0x30);
    put16(image, 3);  // RGBA 8888
    put16(image, 1);  // tiled
    put16(image, width);
    put16(image, height);
    put16(image, 32);
    put16(image, kTileWidth);
    put16(image, kTileHeight);
    for (int i = 0; i < 23; ++i) put16(image, 0);
    for (int ty = 0; ty < height; ty += kTileHeight)
        for (int tx = 0; tx < width; tx += kTileWidth)
            for (int y = ty; y < ty + kTileHeight; ++y)
                for (int x = tx; x < tx + kTileWidth; ++x) {
                    std::uint32_t shade = std::uint32_t((x + y) * 255 / (width + height));
                    put32(image, 0xFF000000u | ((colour + (shade << 8)) & 0x00FFFFFFu));
                }
    Bytes picture = block(4, image);
    Bytes root = block(3, picture);
    Bytes file = block(2, root);
    Bytes out = toBytes(std::string("MIG.00.1PSP\0\0\0\0\0", 16));
    out.insert(out.end(), file.begin(), file.end());
    return out;
}

}  // namespace

std::uint64_t writeSampleDisc(const std::string& outPath, const SampleOptions& o)
{
    const std::string& patch = o.patchDir;
    DiscBuilder d;
    const bool full = o.full;

    // Disc identity and system files.
    d.bytes("UMD_DATA.BIN", toBytes(o.discId + "|7C3A19E05B2D4F68|0001|G"));
    d.pattern("PSP_GAME/PARAM.SFO", 1 * kKiB, kBaseShare);
    d.pattern("PSP_GAME/ICON0.PNG", 24 * kKiB, kBaseShare);
    d.pattern("PSP_GAME/PIC1.PNG", 180 * kKiB, kBaseShare);
    Bytes boot = makeSampleExecutable(patch);
    std::uint64_t exeSize = boot.size();
    d.bytes("PSP_GAME/SYSDIR/BOOT.BIN", std::move(boot));
    d.pattern("PSP_GAME/SYSDIR/EBOOT.BIN", exeSize + 0x150, kCodeShare);
    // The firmware update that every UMD carries; a translated image leaves it out.
    d.pattern("PSP_GAME/SYSDIR/UPDATE/DATA.BIN", full ? 24 * kMiB : 64 * kKiB, kCodeShare);
    d.pattern("PSP_GAME/SYSDIR/UPDATE/EBOOT.BIN", 200 * kKiB, kCodeShare);
    d.pattern("PSP_GAME/SYSDIR/UPDATE/PARAM.SFO", 1 * kKiB, kBaseShare);

    // Scripts, assembled from the patch archive's sources with the game's own lines.
    PoTable po = PoTable::readPo(patch + "/texts/en.po");
    Translate original = originalTexts(po);
    for (const char* name : {"s_9000sys0.dat", "s_0000ess0.dat", "s_0001ess0.dat", "s_0002nag0.dat", "s_0003nag0.dat"})
        d.bytes(std::string("PSP_GAME/USRDIR/data/script/") + name,
                assembleOriginal(patch + "/script/" + name + ".txt", original));

    // Motion-portrait topic files.
    d.bytes("PSP_GAME/USRDIR/data/mp/0000ess0.btd", topicFile("0000ess0", po, 11));
    d.bytes("PSP_GAME/USRDIR/data/mp/0001ess0.btd", topicFile("0001ess0", po, 12));

    // Pictures: three with translations in the archive (start.gim by its replacement folder),
    // one without.
    d.bytes("PSP_GAME/USRDIR/data/gim/title.gim", gimPicture(64, 32, 0x203040));
    d.bytes("PSP_GAME/USRDIR/data/gim/menu.gim", gimPicture(32, 16, 0x402010));
    d.bytes("PSP_GAME/USRDIR/data/gim/start.gim", gimPicture(16, 16, 0x104020));
    d.bytes("PSP_GAME/USRDIR/data/gim/logo.gim", gimPicture(16, 8, 0x303030));
    d.pattern("PSP_GAME/USRDIR/data/credits.txt", 2 * kKiB, kBaseShare);
    // A lower-case "update" folder is ordinary game data and stays.
    d.pattern("PSP_GAME/USRDIR/update/patchlist.bin", 4 * kKiB, kBaseShare);

    // The rest of the game's data: most of a real disc's base size.
    const int packs = full ? 180 : 4;
    for (int i = 0; i < packs; ++i)
        d.pattern(fmt::format("PSP_GAME/USRDIR/data/pack/pack{:03}.bin", i),
                  full ? 1 * kMiB + 17 * kKiB * i % kMiB : 64 * kKiB, kBaseShare);

    // Movies.
    const int movies = full ? 10 : 2;
    for (int i = 0; i < movies; ++i)
        d.pattern(fmt::format("PSP_GAME/USRDIR/data/movie/mv{:02}.pmf", i), full ? 18 * kMiB + 700 * kKiB : 96 * kKiB,
                  kMovieShare);

    // Music, one of which the user may replace by rickroll.adx.
    const int tracks = full ? 30 : 3;
    for (int i = 0; i < tracks; ++i)
        d.pattern(fmt::format("PSP_GAME/USRDIR/sound/bgm/bgm_{}.adx", 1001 + i),
                  full ? 2 * kMiB + 960 * kKiB : 48 * kKiB, kMusicShare);

    // Sound effects.
    const int effects = full ? 300 : 4;
    for (int i = 0; i < effects; ++i)
        d.pattern(fmt::format("PSP_GAME/USRDIR/sound/se/se_{:04}.adx", i), full ? 50 * kKiB : 8 * kKiB, kEffectShare);

    // Voices: many small files and one archive of them; one file with an upper-case extension,
    // which ripping leaves alone.
    const int voices = full ? 2400 : 6;
    for (int i = 0; i < voices; ++i)
        d.pattern(fmt::format("PSP_GAME/USRDIR/sound/voice/v_{:04}.ahx", i), full ? 200 * kKiB : 12 * kKiB,
                  kVoiceShare);
    d.pattern("PSP_GAME/USRDIR/sound/voice/V_9999.AHX", 12 * kKiB, kVoiceShare);
    d.pattern("PSP_GAME/USRDIR/sound/voice/voice.dat", full ? 155 * kMiB : 64 * kKiB, kVoiceShare);

    // Empty files in folders of a thousand, for measuring what a build costs per entry.
    const auto empty = std::make_shared<MemoryStream>();
    for (std::uint64_t i = 0; i < o.tinyFiles; i += 1000) {
        Entry& folder = d.folder(fmt::format("PSP_GAME/USRDIR/tiny/t{:04}", i / 1000));
        for (std::uint64_t k = i; k < std::min(o.tinyFiles, i + 1000); ++k)
            d.fileIn(folder, fmt::format("f{:07}.bin", k), empty);
    }

    d.iso().volume_id = "LAMP_ON_THE_CAPE";
    d.iso().read_umd_data();
    auto out = std::make_shared<FileStream>(outPath, FileMode::ReadWriteNew, 1 << 20);
    d.iso().write(out);
    std::uint64_t size = out->size();
    out->close();
    return size;
}

}  // namespace quill::sample
