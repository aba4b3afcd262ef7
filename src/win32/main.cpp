// quill-trans.exe, the desktop program on Windows: opens the patch archive built into it (or
// the patch given with --patch), reads the interface languages, and runs the main window until
// it is closed.
//
//   quill-trans.exe [--patch PATCH] [--lang ACRO] [--cso] [--chd] [--rip voices,music,sfx,movies|all]
//                   [--translate IMAGE [--quit-after]] [--report FILE] [--preview-progress] [IMAGE]
//
// A lone IMAGE (an image dropped onto the program, or "Open with") opens the window with it chosen:
// Translate then takes it with the options picked. --translate starts the translation of IMAGE from the window, as
// Translate with that file chosen would; --quit-after closes the window when it has ended (exit status 0 on success, 1
// otherwise). --report writes the message that ends a translation, or the Fatal Error that ends the program (caption,
// then text, one line each), to FILE instead of showing a message box. --preview-progress shows the progress window
// with fixed contents, for the screenshots.
#include <windows.h>

#include <commctrl.h>
#include <objbase.h>
#include <shellapi.h>

#include <exception>
#include <fstream>
#include <string>
#include <vector>

#include "MainWindow.h"
#include "WideText.h"
#include "base/Error.h"
#include "catalogue/Languages.h"
#include "frontend/MainModel.h"
#include "frontend/ProgramStart.h"
#include "si/ImageFormats.h"
#include "sstring/sstring.h"
#include "translation/BuildStamp.h"
#include "translation/EmbeddedArchive.h"

namespace {

std::vector<std::string> arguments()
{
    int count = 0;
    LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &count);
    std::vector<std::string> args;
    for (int i = 1; i < count; ++i) args.push_back(quill::win32::utf8(wide[i]));
    LocalFree(wide);
    return args;
}

// Reads the options. A usage error is kept (the first one) and the rest is still read, so that
// the box that reports it goes to a --report given after it.
quill::win32::StartOptions parse(const std::vector<std::string>& args, std::string& patch, std::string& report,
                                 std::exception_ptr& error)
{
    quill::win32::StartOptions o;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        auto value = [&]() -> std::string {
            if (i + 1 >= args.size()) quill::fail(a + " needs a value");
            return args[++i];
        };
        try {
            if (a == "--patch")
                patch = value();
            else if (a == "--lang")
                o.language = value();
            else if (a == "--cso")
                o.cso = true;
            else if (a == "--chd")
                o.chd = true;
            else if (a == "--rip") {
                for (quill::frontend::Option kind : quill::frontend::MainModel::ripKinds({value()}))
                    o.rip.push_back(kind);
            } else if (a == "--translate")
                o.translate = value();
            else if (a == "--quit-after")
                o.quitAfter = true;
            else if (a == "--report")
                report = value();
            else if (a == "--preview-progress")
                o.previewProgress = true;
            else if (!a.empty() && a[0] != '-' && o.chosen.empty())
                // An image dropped onto the program in Explorer, or opened with it.
                o.chosen = a;
            else
                quill::fail("Unknown option: '" + a + "'");
        } catch (...) {
            if (!error) error = std::current_exception();
        }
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
    std::exception_ptr usage;
    quill::win32::StartOptions options = parse(arguments(), patch, report, usage);
    // Every box that ends the program or a translation goes to the report when there is one.
    if (!report.empty())
        options.sink = [report](bool, const std::string& caption, const std::string& text) {
            std::ofstream(report, std::ios::binary | std::ios::app) << caption << "\n" << text << "\n";
        };
    options.showFatal = [sink = options.sink](const quill::frontend::FatalError& f) {
        if (sink)
            sink(true, f.caption, f.text);
        else
            MessageBoxW(nullptr, quill::win32::wide(f.text).c_str(), quill::win32::wide(f.caption).c_str(),
                        MB_OK | MB_ICONERROR);
    };
    if (usage) {
        const quill::frontend::FatalError f = quill::frontend::fatalErrorOf(usage);
        options.showFatal(f);
        return f.exitStatus;
    }

    return quill::frontend::runProgram(
        patch, quill::embeddedPatchArchive(),
        [&options] {
            quill::win32::MainWindow window(quill::buildStamp());
            return window.run(options);
        },
        options.showFatal);
}
