// quill-trans.exe, the desktop program on Windows: opens the patch archive built into it (or
// the patch given with --patch), reads the interface languages, and runs the main window until
// it is closed.
//
//   quill-trans.exe [--patch PATCH] [--lang ACRO] [--cso] [--rip voices,music,sfx,movies|all]
//                   [--translate IMAGE [--quit-after]] [--report FILE] [--preview-progress] [IMAGE]
//
// A lone IMAGE (an image dropped onto the program, or "Open with") opens the window with it chosen:
// Translate then takes it with the options picked. --translate starts the translation of IMAGE from the window, as Translate with that file
// chosen would; --quit-after closes the window when it has ended (exit status 0 on success,
// 1 otherwise). --report writes the message that ends a translation (caption, then text, one
// line each) to FILE instead of showing a message box. --preview-progress shows the progress
// window with fixed contents, for the screenshots.
#include <windows.h>

#include <commctrl.h>
#include <objbase.h>
#include <shellapi.h>

#include <fstream>
#include <string>
#include <vector>

#include "MainWindow.h"
#include "WideText.h"
#include "catalogue/Languages.h"
#include "si/ImageFormats.h"
#include "sstring/sstring.h"
#include "stream/Error.h"
#include "translation/BuildStamp.h"
#include "translation/EmbeddedArchive.h"
#include "translation/PatchArchive.h"

namespace {

int fatal(const std::string& message)
{
    MessageBoxW(nullptr, quill::win32::wide(message).c_str(), L"Fatal Error", MB_OK | MB_ICONERROR);
    return 1;
}

std::vector<std::string> arguments()
{
    int count = 0;
    LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &count);
    std::vector<std::string> args;
    for (int i = 1; i < count; ++i) args.push_back(quill::win32::utf8(wide[i]));
    LocalFree(wide);
    return args;
}

// Reads the options; a usage error fails with its message.
quill::win32::StartOptions parse(const std::vector<std::string>& args, std::string& patch, std::string& report)
{
    quill::win32::StartOptions o;
    auto value = [&](std::size_t& i) -> const std::string& {
        if (i + 1 >= args.size()) quill::fail(args[i] + " needs a value");
        return args[++i];
    };
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--patch")
            patch = value(i);
        else if (a == "--lang")
            o.language = value(i);
        else if (a == "--cso")
            o.cso = true;
        else if (a == "--rip") {
            for (const std::string& kind : quill::split(value(i), ',')) {
                const bool all = kind == "all";
                if (all || kind == "voices") o.ripVoices = true;
                if (all || kind == "music") o.ripMusic = true;
                if (all || kind == "sfx") o.ripSoundEffects = true;
                if (all || kind == "movies") o.ripMovies = true;
                if (!all && kind != "voices" && kind != "music" && kind != "sfx" && kind != "movies")
                    quill::fail("Unknown kind to rip: '" + kind + "'");
            }
        } else if (a == "--translate")
            o.translate = value(i);
        else if (a == "--quit-after")
            o.quitAfter = true;
        else if (a == "--report")
            report = value(i);
        else if (a == "--preview-progress")
            o.previewProgress = true;
        else if (!a.empty() && a[0] != '-' && o.chosen.empty())
            // An image dropped onto the program in Explorer, or opened with it.
            o.chosen = a;
        else
            quill::fail("Unknown option: '" + a + "'");
    }
    return o;
}

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int)
{
    INITCOMMONCONTROLSEX controls{sizeof controls, ICC_STANDARD_CLASSES | ICC_PROGRESS_CLASS};
    InitCommonControlsEx(&controls);
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);

    std::string patch, report;
    quill::win32::StartOptions options;
    // Everything the windows show comes from the patch archive; without it no window opens.
    try {
        options = parse(arguments(), patch, report);
        if (!patch.empty())
            quill::openPatch(patch);
        else
            quill::openPatchArchive(quill::embeddedPatchArchive());
        quill::loadLanguages();
        quill::registerImageFormats();
    } catch (const std::exception& e) {
        return fatal(e.what());
    }
    if (!report.empty())
        options.sink = [report](bool, const std::string& caption, const std::string& text) {
            std::ofstream(report, std::ios::binary | std::ios::app) << caption << "\n" << text << "\n";
        };

    try {
        quill::win32::MainWindow window(quill::buildStamp());
        return window.run(options);
    } catch (const std::exception& e) {
        return fatal(e.what());
    }
}
