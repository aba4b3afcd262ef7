#include "ContentRules.h"

#include <algorithm>
#include <cstdio>

#include <fmt/printf.h>

#include "PatchArchive.h"
#include "assembler/Assembler.h"
#include "base/Error.h"
#include "btd/BTD.h"
#include "catalogue/Languages.h"
#include "platform/Diagnostics.h"
#include "sfs/sfs_iso/DummyLatent.h"
#include "sfs/sfs_iso/FS_Entry_Latent.h"
#include "sfs/sfs_iso/FileLatent.h"
#include "sfs/sfs_iso/Folder.h"
#include "sstring/sstring.h"
#include "stream/FileStream.h"
#include "stream/MemoryStream.h"
#include "texts/Translate.h"

namespace quill {

namespace {

std::string extensionOf(const std::string& name)
{
    std::size_t dot = name.rfind('.');
    return dot == std::string::npos ? std::string() : name.substr(dot + 1);
}

}  // namespace

bool isPlainFileName(const std::string& name)
{
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
           name.find('\\') == std::string::npos;
}

void copyTree(FS_Entry& source, Entry& target, Iso& image, SourceMap& origins, IProgress& progress,
              std::int64_t& current, std::int64_t total, const std::function<void()>& checkCancelled)
{
    source.each_child([&](const FS_EntryPtr& child) {
        if (checkCancelled) checkCancelled();
        progress.setDescription(child->path());
        progress.setProgress(current, total, 11);
        ++current;
        if (child->name() == "UPDATE") return;
        if (child->is_dir()) {
            auto folder = Folder::make(child->name(), image);
            target.add_child(folder);
            origins[folder.get()] = child;
            copyTree(*child, *folder, image, origins, progress, current, total, checkCancelled);
        } else {
            auto file = Entry::make(child->name(), image);
            target.add_child(file);
            origins[file.get()] = child;
        }
    });
}

DummyEntries addDummyEntries(Iso& image)
{
    FS_EntryPtr folder = image.get("PSP_GAME/USRDIR/sound");
    DummyEntries d;
    for (auto [name, slot] : {std::pair{"dummy.ahx", &d.ahx}, {"dummy.adx", &d.adx}, {"dummy.pmf", &d.pmf}}) {
        // An earlier output used as the input already holds the dummies, and the tree copy took
        // them over: that entry is the dummy, since a second entry of the same name would make a
        // directory that lists the name twice. The content rules give it the dummy's bytes.
        if (FS_EntryPtr existing = folder->find_child(name)) {
            auto* entry = dynamic_cast<Entry*>(existing.get());
            if (!entry || !entry->is_file()) fail(fmt::sprintf("Can't open or create '%s'", name));
            *slot = entry;
            continue;
        }
        auto e = Entry::make(name, image);
        folder->add_child(e);
        *slot = e.get();
    }
    return d;
}

ContentRules::ContentRules(Inputs inputs) : in_(std::move(inputs)) {}

FS_EntryPtr ContentRules::sourceOf(const Entry& entry) const
{
    auto it = in_.origins->find(&entry);
    if (it == in_.origins->end()) fail(fmt::sprintf("Can't open or create '%s'", entry.name()));
    return it->second;
}

FS_EntryPtr ContentRules::archiveChild(const std::string& folder, const std::function<bool(const std::string&)>& match)
{
    return in_.archive->get(folder)->find_child_if([&](const FS_EntryPtr& c) { return match(c->name()); });
}

void ContentRules::setStream(ContentRecord& content, StreamPtr stream)
{
    content.length = stream->size();
    content.data = std::move(stream);
}

StreamPtr ContentRules::rebuildTopicFile(const Entry& entry)
{
    StreamPtr in = sourceOf(entry)->open(OpenMode::Read, false);
    BTD btd = BTD::read(*in);
    std::string base = entry.name().substr(0, entry.name().find('.'));
    auto topics = btd.topics();
    for (std::size_t t = 0; t < topics.size(); ++t) {
        topics[t].setName(in_.translate->get(fmt::sprintf("mpt_%s_%d", base, t)));
        auto questions = topics[t].questions();
        for (std::size_t q = 0; q < questions.size(); ++q)
            questions[q].setText(in_.translate->get(fmt::sprintf("mpq_%s_%d_%d", base, t, q)));
    }
    auto out = std::make_shared<MemoryStream>();
    btd.write(*out);
    out->seek(0);
    return out;
}

StreamPtr ContentRules::assembleScript(const Entry& entry)
{
    // The name comes from the user's image: it must stay one name inside "script/".
    if (!isPlainFileName(entry.name())) fail(fmt::sprintf("Invalid file name '%s'", entry.name()));
    diagnostic(fmt::sprintf("script: %s", shownText(entry.name())));
    const std::string sourcePath = "script/" + entry.name() + ".txt";
    Bytes bytes = in_.archive->get(sourcePath)->read_all(limits::kScript);
    // Texts come from the table; what the source holds itself goes into the game as it is, so
    // it must be in the encoding the sources are written in.
    if (std::size_t line =
            firstNonUtf8Line(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size())))
        fail(fmt::sprintf("%s:%d: %s", sourcePath, line, kNotUtf8));
    MemoryStream source(std::move(bytes));
    auto out = std::make_shared<MemoryStream>();
    // The assembler's messages give the line; the source they belong to is named here.
    try {
        in_.assembler->assemble(source, *out);
    } catch (const Error& e) {
        throw Error(fmt::sprintf("%s: %s", sourcePath, e.what()));
    }
    out->seek(0);
    return out;
}

void ContentRules::operator()(Entry& e, ContentRecord& content)
{
    if (in_.checkCancelled) in_.checkCancelled();
    in_.progress->setTitle(currentText("patch/iso_info"));
    in_.progress->setDescription(e.path());
    in_.progress->setProgress(current, total, 11);
    ++current;

    const std::string& name = e.name();
    const std::string path = e.path();
    const std::string ext = extensionOf(name);
    auto link = [&](Entry* target) { content.linked = target; };

    // The rules in their order: the first that matches gives the file its content.
    // The archive's replacement files win over everything, matched by name in any case.
    if (FS_EntryPtr r = archiveChild("update", [&](const std::string& n) { return equalsIgnoreCaseAscii(n, name); }))
        return setStream(content, std::make_shared<FS_Entry_Latent>(r));
    // The second copy of the executable shares the first one's extent.
    if (name == "EBOOT.BIN") {
        FS_EntryPtr boot = in_.target->get("PSP_GAME/SYSDIR/BOOT.BIN");
        auto* bootEntry = dynamic_cast<Entry*>(boot.get());
        if (!bootEntry || !bootEntry->is_file()) fail("Can't open or create 'BOOT.BIN'");
        return link(bootEntry);
    }
    // The patched executable.
    if (name == "BOOT.BIN") {
        in_.executable->seek(0);
        return setStream(content, std::make_shared<DummyLatent>(in_.executable));
    }
    // The user's own overrides in the program directory.
    if (isPlainFileName(name)) {
        std::string override = programFile(in_.programDirectory, std::string(kUpdateFolderName) + "/" + name);
        if (fileExists(override)) return setStream(content, std::make_shared<FileLatent>(override));
    }
    // The music override.
    if (name == "bgm_1001.adx") {
        std::string rick = programFile(in_.programDirectory, kRickrollName);
        if (fileExists(rick)) return setStream(content, std::make_shared<FileLatent>(rick));
    }
    // Translated pictures.
    if (ext == "gim") {
        if (FS_EntryPtr p = archiveChild("images/" + in_.acro, [&](const std::string& n) { return n == name; }))
            return setStream(content, std::make_shared<FS_Entry_Latent>(p));
    }
    // Topic files get translated topics and questions.
    if (startsWith(path, "/PSP_GAME/USRDIR/data/mp") && ext == "btd")
        return setStream(content, std::make_shared<DummyLatent>(rebuildTopicFile(e)));
    // Scripts are assembled from the archive's sources.
    if (startsWith(path, "/PSP_GAME/USRDIR/data/script"))
        return setStream(content, std::make_shared<DummyLatent>(assembleScript(e)));
    // The dummies themselves.
    if (startsWith(path, "/PSP_GAME/USRDIR/sound") &&
        (name == "dummy.adx" || name == "dummy.ahx" || name == "dummy.pmf"))
        return setStream(content, std::make_shared<FS_Entry_Latent>(in_.archive->get("dummies/" + name)));
    // Ripped media share one dummy each.
    if (in_.ripMusic && startsWith(path, "/PSP_GAME/USRDIR/sound/bgm") && ext == "adx") return link(in_.dummies.adx);
    if (in_.ripSoundEffects && startsWith(path, "/PSP_GAME/USRDIR/sound/se") && ext == "adx")
        return link(in_.dummies.adx);
    if (in_.ripMovies && startsWith(path, "/PSP_GAME/USRDIR/data") && ext == "pmf") return link(in_.dummies.pmf);
    if (in_.ripVoices && startsWith(path, "/PSP_GAME/USRDIR/sound/voice") && (ext == "dat" || ext == "ahx"))
        return link(in_.dummies.ahx);
    // Everything else is the user's file, unchanged; files that share an extent on the
    // user's image share it here too.
    const FS_EntryPtr source = sourceOf(e);
    if (Entry* carrier = sharedExtentCarrier(e, *source)) {
        // Both are files of the user's image that share an extent (see sharedExtentCarrier).
        const std::uint64_t own = dynamic_cast<const Entry&>(*source).record().data_length;
        const std::uint64_t whole = dynamic_cast<const Entry&>(*sourceOf(*carrier)).record().data_length;
        if (own <= whole) {
            content.linked = carrier;
            content.length = own;
            content.linked_prefix = own < whole;
            return;
        }
    }
    setStream(content, std::make_shared<FS_Entry_Latent>(source));
}

Entry* ContentRules::sharedExtentCarrier(Entry& entry, const FS_Entry& source)
{
    const auto* from = dynamic_cast<const Entry*>(&source);
    if (!from || from->record().data_length == 0) return nullptr;
    if (!sharedExtentsFound_) {
        sharedExtentsFound_ = true;
        struct Place {
            std::uint32_t extent;
            std::uint32_t length;
            std::size_t order;
            Entry* entry;
        };
        std::vector<Place> places;
        for (const EntryPtr& e : in_.target->file_entries()) {
            auto it = in_.origins->find(e.get());
            const auto* s = it == in_.origins->end() ? nullptr : dynamic_cast<const Entry*>(it->second.get());
            if (s && s->is_file() && s->record().data_length > 0)
                places.push_back({s->record().extent, s->record().data_length, places.size(), e.get()});
        }
        std::sort(places.begin(), places.end(), [](const Place& a, const Place& b) {
            if (a.extent != b.extent) return a.extent < b.extent;
            if (a.length != b.length) return a.length > b.length;
            return a.order < b.order;
        });
        for (std::size_t i = 0; i < places.size();) {
            std::size_t end = i + 1;
            while (end < places.size() && places[end].extent == places[i].extent) ++end;
            if (end - i > 1) {
                SharedExtent& shared = sharedExtents_[places[i].extent];
                for (std::size_t k = i; k < end; ++k) shared.members.push_back(places[k].entry);
            }
            i = end;
        }
    }
    auto it = sharedExtents_.find(from->record().extent);
    if (it == sharedExtents_.end()) return nullptr;
    SharedExtent& shared = it->second;
    if (!shared.searched) {
        // The longest file that stays the user's own must carry the bytes, and it may come later
        // in the image than this one: the longer files are resolved first, in that order, until
        // one of them takes the bytes (its last rule comes here and finds the search under way).
        shared.searched = true;
        for (Entry* member : shared.members) {
            if (member == &entry || shared.carrier) break;
            member->content();
        }
    }
    if (!shared.carrier) {
        shared.carrier = &entry;
        return nullptr;
    }
    return shared.carrier == &entry ? nullptr : shared.carrier;
}

}  // namespace quill
