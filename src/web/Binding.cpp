// The module's functions for the page's worker (web/worker.js). The page shows what the desktop
// window shows; what it shows and decides comes from here, the page only draws it.
#include <emscripten/bind.h>
#include <emscripten/val.h>

#include <ctime>

#include <fmt/printf.h>

#include "WebBuild.h"
#include "catalogue/CatalogueText.h"
#include "catalogue/Languages.h"
#include "stream/Error.h"
#include "translation/PatchArchive.h"

namespace quill::web {

namespace {

using emscripten::val;

// The worker copies the patch archive (fetched beside the page) into the module's memory at
// `address`; the archive keeps its own copy, so the worker frees that memory afterwards.
void openArchive(std::uintptr_t address, std::size_t size)
{
    openPatchArchive(ByteSpan(reinterpret_cast<const std::uint8_t*>(address), size));
    loadLanguages();
}

// [{acro, name}] in the list's order, and the start language's index (the browser's language,
// which the module's environment carries as LANG).
val languageList()
{
    val list = val::array();
    for (const IniPtr& l : languages()) {
        val item = val::object();
        item.set("acro", l->get("lang/acro"));
        item.set("name", l->get("lang/name"));
        list.call<void>("push", item);
    }
    return list;
}

int startLanguage()
{
    return defaultLanguage();
}

void chooseLanguage(int index)
{
    if (index < 0 || std::size_t(index) >= languages().size()) fail("No such language");
    setCurrentCatalogue(languages()[std::size_t(index)]);
}

std::string text(const std::string& key)
{
    return currentText(key);
}

// Megabytes of each part of the output image, for ISO and CSO output, as the desktop window
// estimates them.
std::int64_t estimateMb(bool cso, bool voices, bool music, bool soundEffects, bool movies)
{
    auto mb = [cso](std::int64_t iso, std::int64_t compressed) { return cso ? compressed : iso; };
    std::int64_t sum = mb(197, 49);
    if (!voices) sum += mb(625, 588);
    if (!music) sum += mb(88, 77);
    if (!soundEffects) sum += mb(15, 9);
    if (!movies) sum += mb(187, 182);
    return sum;
}

std::string updatedText()
{
    static const char* const kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    try {
        FS_EntryPtr table = patchArchive().get("texts/" + currentText("lang/acro") + ".bin");
        TimeMs time = table->modification_time();
        std::time_t t = std::time_t(time / 1000 - (time % 1000 < 0 ? 1 : 0));
        std::tm tm{};
        if (time == kInvalidTime || !::gmtime_r(&t, &tm)) return "Updated: Invalid Date";
        return fmt::sprintf("Updated: %s, %02d %s %d %02d:%02d:%02d UTC", kDays[tm.tm_wday], tm.tm_mday,
                            kMonths[tm.tm_mon], tm.tm_year + 1900, tm.tm_hour, tm.tm_min, tm.tm_sec);
    } catch (const std::exception&) {
        return "No file";
    }
}

std::string plain(std::string text)
{
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '&' && i + 1 < text.size()) ++i;
        out += text[i];
    }
    return out;
}

// Everything the main view shows for the options `o` ({cso, voices, music, sfx, movies}).
val mainView(val o)
{
    const bool cso = o["cso"].as<bool>(), voices = o["voices"].as<bool>(), music = o["music"].as<bool>(),
               sfx = o["sfx"].as<bool>(), movies = o["movies"].as<bool>();
    val v = val::object();
    v.set("translate", plain(currentText("app/translate")));
    v.set("cso", plain(currentText("app/build_cso")));
    v.set("umdPad", plain(currentText("app/umd_pad")));
    v.set("umdPadEnabled", false);
    v.set("rip", plain(currentText("app/rip")));
    v.set("voices", plain(currentText("app/rip_voices")));
    v.set("music", plain(currentText("app/rip_music")));
    v.set("sfx", plain(currentText("app/rip_snd_eff")));
    v.set("movies", plain(currentText("app/rip_movies")));
    v.set("cancel", plain(currentText("app/cancel")));
    const std::int64_t mb = estimateMb(cso, voices, music, sfx, movies);
    v.set("estimate", fillCatalogueText(currentText("app/estimated_output"), mb));
    v.set("updated", updatedText());
    v.set("success", currentText("patch_error/finished_ok_text"));
    v.set("cancelled", currentText("patch_error/cancelled"));
    v.set("drop", currentText("web/drop"));
    v.set("download", currentText("web/download"));
    v.set("clear", currentText("web/clear"));
    // The outputs need their estimated size in the private file system, and a tenth more.
    v.set("neededBytes", double(mb) * 1.1e6);
    v.set("noRoom", fillCatalogueText(currentText("web/no_room"), mb));
    v.set("noStorage", currentText("web/no_storage"));
    val extensions = val::array();
    for (const char* e : {"iso", "cso", "zso", "dax"}) extensions.call<void>("push", std::string(e));
    v.set("extensions", extensions);
    return v;
}

val translate(val o, val report)
{
    WebBuildOptions options;
    options.input = o["input"].as<std::string>();
    options.outputDirectory = o["outputDirectory"].as<std::string>();
    options.overrideDirectory = o["overrideDirectory"].as<std::string>();
    options.cso = o["cso"].as<bool>();
    options.ripVoices = o["voices"].as<bool>();
    options.ripMusic = o["music"].as<bool>();
    options.ripSoundEffects = o["sfx"].as<bool>();
    options.ripMovies = o["movies"].as<bool>();
    return runWebBuild(options, std::move(report));
}

}  // namespace

EMSCRIPTEN_BINDINGS(quill)
{
    emscripten::function("openArchive", &openArchive);
    emscripten::function("languageList", &languageList);
    emscripten::function("startLanguage", &startLanguage);
    emscripten::function("chooseLanguage", &chooseLanguage);
    emscripten::function("text", &text);
    emscripten::function("mainView", &mainView);
    emscripten::function("translate", &translate);
}

}  // namespace quill::web
