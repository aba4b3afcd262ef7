/*
 * Reads the archive's locale catalogues into a process-wide list, picks a default index and keeps
 * the current catalogue behind a mutex. loadLanguages works on locals and stores them only after
 * the last catalogue has been accepted. Choosing a default does not make it current: until
 * setCurrentCatalogue is given a catalogue, currentText returns the key it was asked for.
 */
#include "Languages.h"

#include <charconv>
#include <mutex>

#include <fmt/printf.h>

#include "SystemLanguage.h"
#include "base/Error.h"
#include "sstring/sstring.h"

namespace quill {

namespace {

std::vector<IniPtr> gLanguages;
int gDefaultLanguage = -1;

// The current catalogue is read by the build's worker thread and replaced by the interface
// thread; the lock keeps the pointer itself consistent.
std::mutex gCurrentLock;
IniPtr gCurrent;

int languageId(const Ini& catalogue, const std::string& path)
{
    auto it = catalogue.values.find("lang/id");
    if (it == catalogue.values.end()) fail(fmt::sprintf("Missing catalogue key 'lang/id' in '%s'", path));
    const std::string& text = it->second;
    int id = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), id);
    // from_chars stops at the first character that is no digit, so "7x" leaves end short of the
    // text and fails, as does a number too large for int.
    if (text.empty() || error != std::errc() || end != text.data() + text.size())
        fail(fmt::sprintf("Invalid language id '%s' in '%s'", text, path));
    return id;
}

}  // namespace

bool isCatalogueName(const std::string& name)
{
    return endsWith(name, ".txt") && !startsWith(name, ".");
}

void loadLanguages(FS_Entry& archive, int systemLanguage)
{
    std::vector<IniPtr> list;
    int chosen = -1;
    archive.get("locale")->each_child([&](const FS_EntryPtr& child) {
        if (!isCatalogueName(child->name())) return;
        StreamPtr content = child->open();
        checkInputSize(child->path(), content->size(), limits::kCatalogue);
        auto catalogue = std::make_shared<Ini>(*content);
        child->close();
        int index = int(list.size());
        // The -1 test keeps English from displacing an earlier match: with system language 7 and a
        // catalogue of id 7 before en.txt, chosen stays on the former.
        if (child->name() == "en.txt" && chosen == -1) chosen = index;
        // A later match overrides English and any earlier match.
        if (languageId(*catalogue, child->path()) == systemLanguage) chosen = index;
        list.push_back(std::move(catalogue));
    });
    if (list.empty()) fail("The patch archive holds no catalogues");
    gLanguages = std::move(list);
    gDefaultLanguage = chosen == -1 ? 0 : chosen;
}

const std::vector<IniPtr>& languages()
{
    return gLanguages;
}

int defaultLanguage()
{
    return gDefaultLanguage;
}

IniPtr currentCatalogue()
{
    static const IniPtr empty = std::make_shared<Ini>();
    std::lock_guard<std::mutex> guard(gCurrentLock);
    // The returned shared_ptr is a copy, so a reader's catalogue stays alive when another thread
    // replaces gCurrent.
    return gCurrent ? gCurrent : empty;
}

void setCurrentCatalogue(IniPtr catalogue)
{
    std::lock_guard<std::mutex> guard(gCurrentLock);
    gCurrent = std::move(catalogue);
}

std::string currentText(const std::string& key)
{
    return currentCatalogue()->getOrKey(key);
}

}  // namespace quill
