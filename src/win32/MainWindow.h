// The main window on Win32: the language list, the options with the estimate, the date line,
// Translate (the open-file dialog) and a disc image dropped onto the window, on the background
// picture. It draws the main model and hands it the user's choices; a translation runs under
// the progress window.
#pragma once

#include <windows.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "BackgroundPicture.h"
#include "ProgressWindow.h"
#include "Win32InterfaceThread.h"
#include "frontend/BuildJob.h"
#include "frontend/MainModel.h"
#include "frontend/ProgramStart.h"
#include "translation/BuildRip.h"

namespace quill::win32 {

// What the command line asks of the window beyond showing it.
struct StartOptions {
    std::string language;  // a catalogue's "lang/acro", or empty for the default
    bool cso = false;
    bool chd = false;
    std::vector<frontend::Option> rip;  // the media to rip
    std::string translate;              // an image to translate at once, as if chosen in the dialog
    std::string chosen;                 // an image dropped onto the program: Translate takes it
    bool quitAfter = false;             // close once that translation has ended
    ProgressWindow::MessageSink sink;   // the end's message goes here instead of a box
    bool previewProgress = false;       // show a still progress window (screenshots)
    // Shows the "Fatal Error" box of a failure that escapes a handler; the window then closes
    // and run() gives the failure's exit status.
    std::function<void(const frontend::FatalError&)> showFatal;
};

class MainWindow {
public:
    explicit MainWindow(std::string buildStamp);
    ~MainWindow();
    MainWindow(const MainWindow&) = delete;
    MainWindow& operator=(const MainWindow&) = delete;

    // Shows the window and runs until it is closed; the result of the last translation started
    // with StartOptions::translate (0 success, 1 failure), otherwise 0; after a Fatal Error, its
    // exit status (a language code that names no catalogue is one).
    int run(const StartOptions& options);

private:
    static INT_PTR CALLBACK procedure(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
    // Runs `handler`; a failure that escapes it ends the window after the "Fatal Error" box, as
    // no exception may pass through the system's frames of the dialog procedure.
    void guarded(const std::function<void()>& handler);
    INT_PTR handle(UINT message, WPARAM wParam, LPARAM lParam);
    INT_PTR dispatch(UINT message, WPARAM wParam, LPARAM lParam);
    void initialise(HWND dialog);
    // Places the controls, makes the fonts and scales the picture for the window's DPI, then
    // fits the texts; again whenever the DPI changes (the window moved to another screen).
    void layOut();
    // Widens a control whose text does not fit, into the free room beside it, as the Qt window
    // does; a text that still does not fit becomes the control's tool tip.
    void fitTexts();
    // The "Rip" frame and its caption, drawn on the picture (the group box control itself, drawn
    // by the system, would paint its own background in black there).
    void drawRipFrame(HDC dc);
    void drawTexts();
    void drawOptions();
    void onTranslate();
    void onDrop(HDROP drop);
    // Tells the player why a dropped file is not taken.
    void refuseDrop(const std::string& why);
    // Runs the translation of `path` under the progress window; false while a build runs.
    bool translate(const std::string& path);
    void reapJob();
    // Draws whether Translate can start.
    void drawBusy();
    // Lets the queued messages through for a moment, while a build's worker is waited for.
    static void pump();
    HWND control(int id) const { return GetDlgItem(dialog_, id); }

    std::string buildStamp_;
    frontend::MainModel model_;
    std::shared_ptr<Win32InterfaceThread> interface_;
    std::unique_ptr<BackgroundPicture> background_;
    HFONT font_ = nullptr;
    HFONT smallFont_ = nullptr;
    HWND tips_ = nullptr;
    HWND dialog_ = nullptr;
    frontend::BuildJob job_;
    // The image that Translate takes without the open-file dialog (one dropped onto the
    // program), and whether that dialog is open, under which no drop is taken.
    std::string chosen_;
    bool choosing_ = false;
    StartOptions options_;
    int result_ = 0;
};

}  // namespace quill::win32
