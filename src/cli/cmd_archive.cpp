// quill languages, quill zip ls, quill zip cat: the catalogues of the patch archive and a look
// into any ZIP archive the way the program reads it.
#include <ctime>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <CLI/CLI.hpp>

#include "PathChecks.h"
#include "catalogue/Languages.h"
#include "commands.h"
#include "common.h"
#include "platform/Platform.h"
#include "sfs/sfs_zip/ZipArchive.h"
#include "sstring/sstring.h"
#include "stream/FileStream.h"
#include "stream/MemoryStream.h"
#include "translation/EmbeddedArchive.h"
#include "translation/PatchArchive.h"

namespace quill::cli {

namespace {

// The archive named on the command line, or the patch archive built into the program.
ZipArchive& openArchive(const std::string& path, std::shared_ptr<ZipArchive>& holder)
{
    // An empty path stands for "no archive given", so the commands pass their unset argument
    // straight through. The archive is owned by the caller's holder, and the returned reference is
    // good only while that holder lives: declare it outside the expression that uses the archive.
    if (path.empty()) {
        ByteSpan bytes = embeddedPatchArchive();
        holder = std::make_shared<ZipArchive>(std::make_shared<MemoryStream>(Bytes(bytes.begin(), bytes.end())));
    } else {
        holder = std::make_shared<ZipArchive>(std::make_shared<FileStream>(path, FileMode::Read));
    }
    return *holder;
}

// An unknown method keeps its number, and the encryption flag adds a suffix to either form: an
// encrypted deflated entry gives "deflate+enc", an unlisted method 12 gives "#12".
std::string methodName(const ZipEntry& e)
{
    std::string name;
    switch (e.method()) {
        case kZipStored:
            name = "stored";
            break;
        case kZipDeflated:
            name = "deflate";
            break;
        case kZipLzma:
            name = "lzma";
            break;
        default:
            name = fmt::format("#{}", e.method());
            break;
    }
    if (e.flags() & kZipEncrypted) name += "+enc";
    return name;
}

// The entry's DOS time as the archive gave it, in the machine's local time.
std::string timeText(TimeMs time)
{
    // Tested before the division: in seconds the marker value would no longer be recognised.
    if (time == kInvalidTime) return "-";
    std::tm tm{};
    if (!platform::localTime(time / 1000, tm)) return "-";
    // The text takes 19 characters and the terminator, which is also the width of the time column
    // in listTree.
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &tm);
    return text;
}

// Walks the tree with a work list: entry names come from the file and may nest very deeply.
void listTree(ZipEntry& root)
{
    // The entries are plain pointers into the archive's tree, so the archive must stay open for
    // the whole walk. The root has an empty path and gets no line of its own.
    std::vector<std::pair<ZipEntry*, std::string>> pending{{&root, ""}};
    while (!pending.empty()) {
        // Taken out of the list before the pushes below, which may move the list's storage.
        auto [entry, path] = std::move(pending.back());
        pending.pop_back();
        if (entry != &root) {
            if (entry->has_data())
                fmt::print("{:<8} {:>10} {:<19} {}\n", methodName(*entry), entry->uncompressed_size(),
                           timeText(entry->time), shownText(path));
            else
                fmt::print("{:<8} {:>10} {:<19} {}/\n", "folder", "-", timeText(entry->time), shownText(path));
        }
        // Pushed in reverse, so that the children come out in the folder's order.
        std::string prefix = entry == &root ? "" : path + "/";
        // The last one pushed is the next one out, so a folder's whole subtree is printed before
        // its next sibling: with a (holding x) and b in the root, the lines are a/, a/x, b.
        for (auto it = entry->named_children.rbegin(); it != entry->named_children.rend(); ++it)
            pending.emplace_back(it->second.get(), prefix + it->first);
    }
}

void runLanguages(const std::string& patch)
{
    // The archive has to be chosen before the catalogues are loaded.
    openPatchOption(patch);
    loadLanguages();
    fmt::print("  {:<6} {:>4}  {}\n", "acro", "id", "name");
    // The default is matched by position in the list, not by the catalogue's "lang/id".
    for (std::size_t i = 0; i < languages().size(); ++i) {
        const Ini& catalogue = *languages()[i];
        fmt::print("{} {:<6} {:>4}  {}\n", int(i) == defaultLanguage() ? '*' : ' ',
                   shownText(catalogue.get("lang/acro")), shownText(catalogue.get("lang/id")),
                   shownText(catalogue.get("lang/name")));
    }
}

}  // namespace

// The callbacks run after this function has returned, while the parser fills the option variables
// by reference. Each variable is therefore shared, and the copy its callback captures keeps it
// alive.
void addArchiveCommands(CLI::App& app)
{
    auto* languagesCmd = app.add_subcommand(
        "languages",
        "List the interface languages of the built-in patch archive (\"lang/acro\", \"lang/id\", \"lang/name\"); "
        "the default for this system's language (LC_ALL, LC_MESSAGES or LANG) is marked with *");
    auto languagesPatch = std::make_shared<std::string>();
    languagesCmd->add_option("--patch", *languagesPatch, kPatchOptionHelp)->check(existingPath());
    languagesCmd->callback([languagesPatch] { runLanguages(*languagesPatch); });

    auto* zip = app.add_subcommand("zip",
                                   "Look into a ZIP archive as quill reads it (the built-in patch archive "
                                   "when no ARCHIVE is given)");
    zip->require_subcommand(1);

    auto archive = std::make_shared<std::string>();
    auto* ls = zip->add_subcommand("ls", "List every entry: method, size, modification time and path");
    ls->add_option("ARCHIVE", *archive, "ZIP file (default: the built-in patch archive)");
    ls->callback([archive] {
        std::shared_ptr<ZipArchive> holder;
        listTree(openArchive(*archive, holder));
    });

    // Both arguments go into one list because the optional one comes first: as separate
    // positionals, a lone PATH would be taken for ARCHIVE.
    auto args = std::make_shared<std::vector<std::string>>();
    auto* cat = zip->add_subcommand("cat", "Write one entry's decoded bytes to standard output");
    cat->add_option("[ARCHIVE] PATH", *args, "ZIP file (default: the built-in patch archive) and the entry's path")
        ->required()
        ->expected(1, 2);
    cat->callback([args] {
        // The path is the last argument in both forms. With one argument front() is that same
        // path, so the count decides whether an archive was named.
        std::string path = args->back();
        std::shared_ptr<ZipArchive> holder;
        ZipArchive& zipArchive = openArchive(args->size() == 2 ? args->front() : std::string(), holder);
        writeStdout(zipArchive.get(path)->read_all());
    });
}

}  // namespace quill::cli
