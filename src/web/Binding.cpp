// The module's functions for the page's worker (web/worker.js). The page shows what the desktop
// window shows, and all it shows and decides comes from the same front-end model as the
// window's: the page only draws it.
#include <emscripten/bind.h>
#include <emscripten/val.h>

#include <memory>

#include "WebBuild.h"
#include "base/Error.h"
#include "catalogue/CatalogueText.h"
#include "catalogue/Languages.h"
#include "frontend/MainModel.h"
#include "translation/PatchArchive.h"

namespace quill::web {

namespace {

using emscripten::val;
using frontend::MainModel;
using frontend::Option;

// The page's main view; made once the patch archive is open.
std::unique_ptr<MainModel> model;

MainModel& mainModel()
{
    if (!model) fail("The patch archive is not open");
    return *model;
}

// The worker copies the patch archive (fetched beside the page) into the module's memory at
// `address`; the archive keeps its own copy, so the worker frees that memory afterwards.
void openArchive(std::uintptr_t address, std::size_t size)
{
    openPatchArchive(ByteSpan(reinterpret_cast<const std::uint8_t*>(address), size));
    loadLanguages();
    // A page has no program directory; the worker gives each build its folders.
    model = std::make_unique<MainModel>(std::string("/overrides"));
}

// [{acro, name}] in the list's order.
val languageList()
{
    val list = val::array();
    const std::vector<std::string>& names = mainModel().languageNames();
    for (std::size_t i = 0; i < names.size(); ++i) {
        val item = val::object();
        item.set("acro", languages()[i]->get("lang/acro"));
        item.set("name", names[i]);
        list.call<void>("push", item);
    }
    return list;
}

// The start language's index: the system's, which for the module is the browser's language
// (the worker hands it over as LANG).
int startLanguage()
{
    mainModel().chooseDefaultLanguage();
    return mainModel().language();
}

void chooseLanguage(int index)
{
    if (!mainModel().chooseLanguage(index)) fail("No such language");
}

std::string text(const std::string& key)
{
    return currentText(key);
}

// The page's check boxes by their element names, in the model's order.
constexpr std::pair<const char*, Option> kOptionNames[] = {
    {"cso", Option::Cso},     {"chd", Option::Chd},          {"umdPad", Option::UmdPadding}, {"voices", Option::Voices},
    {"music", Option::Music}, {"sfx", Option::SoundEffects}, {"movies", Option::Movies},
};

// Hands the page's ticked options ({cso, chd, voices, music, sfx, movies}) to the model.
void takeOptions(const val& o)
{
    for (const auto& [name, option] : kOptionNames)
        if (o.hasOwnProperty(name)) mainModel().setOption(option, o[name].as<bool>());
}

// Everything the main view shows for the options `o`.
val mainView(val o)
{
    MainModel& m = mainModel();
    takeOptions(o);
    val v = val::object();
    v.set("translate", MainModel::plainText(m.translateText()));
    val enabled = val::object();
    for (const auto& [name, option] : kOptionNames) {
        v.set(name, MainModel::plainText(m.optionText(option)));
        enabled.set(name, m.optionEnabled(option));
    }
    v.set("enabled", enabled);
    v.set("rip", MainModel::plainText(m.ripGroupText()));
    v.set("cancel", MainModel::plainText(currentText("app/cancel")));
    v.set("estimate", m.estimateText());
    v.set("updated", m.updatedText());
    v.set("translateEnabled", m.translateEnabled());
    v.set("drop", currentText("web/drop"));
    v.set("download", currentText("web/download"));
    v.set("clear", currentText("web/clear"));
    v.set("neededBytes", double(m.neededBytes()));
    v.set("noRoom", fillCatalogueText(currentText("web/no_room"), m.estimateMb()));
    v.set("noStorage", currentText("web/no_storage"));
    for (const char* key : {"title", "intro", "privacy", "image_label", "rate_label", "left_label", "umd_pad_tip",
                            "not_image", "several_images", "earlier_outputs"})
        v.set(key, currentText(std::string("web/") + key));
    // The sentences of the failure kinds the model tells (translate()'s `kind`), by that name.
    val failures = val::object();
    for (const char* kind : {"not_image", "damaged", "other_game", "no_room", "storage_refused"})
        failures.set(kind, currentText(std::string("web/failure_") + kind));
    v.set("failures", failures);
    v.set("cancelled", currentText("patch_error/cancelled"));
    val extensions = val::array();
    for (const std::string& e : MainModel::imageExtensions()) extensions.call<void>("push", e);
    v.set("extensions", extensions);
    return v;
}

// Of the files dropped onto the page (their names), the index of the one to translate, or -1.
int droppedImage(val names)
{
    std::vector<frontend::DroppedFile> files;
    for (const std::string& name : emscripten::vecFromJSArray<std::string>(names)) files.push_back({name, true});
    return MainModel::droppedImage(files);
}

// Translates the image `o.input` with the options `o` into `o.outputDirectory`; see runWebBuild.
val translate(val o, val report)
{
    MainModel& m = mainModel();
    takeOptions(o);
    // The page has no program directory: its override files (none unless a player adds them)
    // are in a folder of their own, and its outputs go to the private file system.
    BuildOptions options = m.tickedOptions(o["input"].as<std::string>());
    options.outputDirectory = o["outputDirectory"].as<std::string>();
    options.overrideDirectory = o["overrideDirectory"].as<std::string>();
    auto build = std::make_unique<BuildRip>(options);
    m.setBusy(true);
    val result = runWebBuild(std::move(build), std::move(report));
    m.setBusy(false);
    return result;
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
    emscripten::function("droppedImage", &droppedImage);
    emscripten::function("translate", &translate);
}

}  // namespace quill::web
