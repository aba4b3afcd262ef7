#include "MainWindow.h"

#include <commctrl.h>
#include <commdlg.h>
#include <shellapi.h>
#include <uxtheme.h>

#include <algorithm>

#include "DialogLayout.h"
#include "WideText.h"
#include "resource.h"
#include "translation/PatchArchive.h"

namespace quill::win32 {

namespace {

constexpr int kMainWidth = 640;
constexpr int kMainHeight = 480;
constexpr UINT kStartTranslation = WM_APP + 10;
constexpr UINT_PTR kReapTimer = 1;

// The controls' places in client pixels; the rip boxes stand in the group box, whose place
// is added to theirs.
constexpr Place kMainPlaces[] = {
    // The list's height includes its drop-down part.
    {IDC_LANGUAGE, 8, 8, 144, 200}, {IDOK, 440, 412, 184, 26},      {IDC_ESTIMATE, 440, 360, 184, 16},
    {IDC_CSO, 456, 184, 112, 16},   {IDC_CHD, 456, 208, 112, 16},   {IDC_UMDPAD, 456, 160, 112, 16},
    {IDC_RIP, 448, 232, 120, 120},  {IDC_UPDATED, 192, 8, 208, 16},
};
constexpr int kGroupX = 448, kGroupY = 232;
constexpr Place kRipPlaces[] = {
    {IDC_VOICES, 8, 16, 104, 24},
    {IDC_MUSIC, 8, 40, 104, 24},
    {IDC_SNDEFF, 8, 64, 104, 24},
    {IDC_MOVIES, 8, 88, 104, 24},
};

struct OptionControl {
    frontend::Option option;
    int id;
};
constexpr OptionControl kOptionControls[] = {
    {frontend::Option::Cso, IDC_CSO},           {frontend::Option::Chd, IDC_CHD},
    {frontend::Option::UmdPadding, IDC_UMDPAD}, {frontend::Option::Voices, IDC_VOICES},
    {frontend::Option::Music, IDC_MUSIC},       {frontend::Option::SoundEffects, IDC_SNDEFF},
    {frontend::Option::Movies, IDC_MOVIES},
};

// The light text on the dark picture, as the Qt window has it.
constexpr COLORREF kText = RGB(240, 236, 220);
constexpr COLORREF kDisabledText = RGB(150, 144, 170);

void setText(HWND window, const std::string& text)
{
    SetWindowTextW(window, wide(text).c_str());
}

// The model's kinds of file in the dialog's form: "name (patterns)", NUL, "patterns", NUL, for
// each, and a NUL to end the list.
std::wstring fileFilter()
{
    std::wstring filter;
    for (const frontend::FileFilter& f : frontend::MainModel::openFileFilters()) {
        std::wstring patterns;
        for (const std::string& e : f.extensions) patterns += (patterns.empty() ? L"*." : L";*.") + wide(e);
        if (patterns.empty()) patterns = L"*.*";
        filter += wide(f.name) + L" (" + patterns + L")" + L'\0' + patterns + L'\0';
    }
    return filter + L'\0';
}

std::string chooseImage(HWND owner)
{
    wchar_t file[32768] = L"";
    const std::wstring filter = fileFilter();
    OPENFILENAMEW ofn{};
    ofn.lStructSize = sizeof ofn;
    ofn.hwndOwner = owner;
    ofn.lpstrFilter = filter.c_str();
    ofn.lpstrFile = file;
    ofn.nMaxFile = DWORD(std::size(file));
    ofn.Flags = OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST | OFN_HIDEREADONLY | OFN_EXPLORER;
    if (!GetOpenFileNameW(&ofn)) return {};
    return utf8(file);
}

}  // namespace

MainWindow::MainWindow(std::string buildStamp)
    : buildStamp_(std::move(buildStamp)), interface_(std::make_shared<Win32InterfaceThread>())
{
    Bytes picture = patchArchive().get("bg.jpg")->read_all();
    background_ = std::make_unique<BackgroundPicture>(picture);
}

MainWindow::~MainWindow()
{
    // Going away under a running build: ask it to stop and let its calls through until it has
    // ended.
    job_.drain(pump);
    if (font_) DeleteObject(font_);
    if (smallFont_) DeleteObject(smallFont_);
}

void MainWindow::pump()
{
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
    Sleep(10);
}

int MainWindow::run(const StartOptions& options)
{
    options_ = options;
    DialogBoxParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDD_MAIN), nullptr, procedure,
                    reinterpret_cast<LPARAM>(this));
    return result_;
}

INT_PTR CALLBACK MainWindow::procedure(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_INITDIALOG) {
        SetWindowLongPtrW(dialog, DWLP_USER, lParam);
        auto* self = reinterpret_cast<MainWindow*>(lParam);
        self->dialog_ = dialog;
        self->guarded([self, dialog] { self->initialise(dialog); });
        return TRUE;
    }
    auto* self = reinterpret_cast<MainWindow*>(GetWindowLongPtrW(dialog, DWLP_USER));
    return self ? self->handle(message, wParam, lParam) : FALSE;
}

void MainWindow::initialise(HWND dialog)
{
    dialog_ = dialog;
    // The check boxes stand on the picture; their text takes the window's colour only when the
    // theme does not draw it. The group box is drawn by drawRipFrame.
    for (int id : {IDC_CSO, IDC_CHD, IDC_UMDPAD, IDC_VOICES, IDC_MUSIC, IDC_SNDEFF, IDC_MOVIES})
        SetWindowTheme(control(id), L"", L"");
    ShowWindow(control(IDC_RIP), SW_HIDE);
    tips_ =
        CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr, WS_POPUP | TTS_ALWAYSTIP, CW_USEDEFAULT, CW_USEDEFAULT,
                        CW_USEDEFAULT, CW_USEDEFAULT, dialog, nullptr, GetModuleHandleW(nullptr), nullptr);
    layOut();

    chosen_ = options_.chosen;
    // A chosen image is named in the caption, as a document is, so that the player sees which
    // one Translate takes.
    const std::size_t separator = chosen_.find_last_of("/\\");
    setText(dialog,
            frontend::MainModel::windowTitle(buildStamp_) +
                (chosen_.empty() ? "" : " - " + chosen_.substr(separator == std::string::npos ? 0 : separator + 1)));
    HICON icon = LoadIconW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDI_PROGRAM));
    SendMessageW(dialog, WM_SETICON, ICON_BIG, LPARAM(icon));
    SendMessageW(dialog, WM_SETICON, ICON_SMALL, LPARAM(icon));
    for (const std::string& name : model_.languageNames())
        SendMessageW(control(IDC_LANGUAGE), CB_ADDSTRING, 0, LPARAM(wide(name).c_str()));
    DragAcceptFiles(dialog, TRUE);

    // The start language (the one asked for, or the system's) and the options asked for. A code
    // that names no catalogue fails here, in the dialog's first message, and ends the window in
    // the Fatal Error box.
    model_.chooseLanguageCode(options_.language);
    model_.setOption(frontend::Option::Cso, options_.cso);
    model_.setOption(frontend::Option::Chd, options_.chd);
    for (frontend::Option kind : options_.rip) model_.setOption(kind, true);
    drawTexts();
    drawOptions();

    if (!options_.translate.empty() || options_.previewProgress) PostMessageW(dialog, kStartTranslation, 0, 0);
}

void MainWindow::layOut()
{
    const int dpi = dpiOf(dialog_);
    setClientSize(dialog_, kMainWidth, kMainHeight);
    placeControls(dialog_, kMainPlaces);
    placeControls(dialog_, kRipPlaces, kGroupX, kGroupY);
    HFONT font = createFont(dialog_, 8), small = createFont(dialog_, 8, L"Arial");
    for (HWND child = GetWindow(dialog_, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT))
        SendMessageW(child, WM_SETFONT, WPARAM(font), FALSE);
    for (int id : {IDC_ESTIMATE, IDC_UPDATED}) SendMessageW(control(id), WM_SETFONT, WPARAM(small), FALSE);
    if (font_) DeleteObject(font_);
    if (smallFont_) DeleteObject(smallFont_);
    font_ = font;
    smallFont_ = small;
    background_->scaleTo(scaled(kMainWidth, dpi), scaled(kMainHeight, dpi));
    fitTexts();
    InvalidateRect(dialog_, nullptr, TRUE);
}

void MainWindow::fitTexts()
{
    const int dpi = dpiOf(dialog_);
    // A check box's room besides its text: the box and the gap after it.
    const int box = GetSystemMetrics(SM_CXMENUCHECK) * dpi / std::max(1, dpiOf(nullptr)) + scaled(6, dpi);
    struct Fit {
        int id;
        int maxRight;  // at 96 DPI, in the window
        bool checkBox;
    };
    // The rip boxes may grow to the right edge of the frame, which grows with them, to the
    // window's margin; the other texts to the window's margin.
    const Fit fits[] = {{IDC_CSO, 624, true},    {IDC_CHD, 624, true},       {IDC_UMDPAD, 624, true},
                        {IDC_VOICES, 616, true}, {IDC_MUSIC, 616, true},     {IDC_SNDEFF, 616, true},
                        {IDC_MOVIES, 616, true}, {IDC_ESTIMATE, 624, false}, {IDC_UPDATED, 432, false}};
    int ripRight = scaled(kGroupX + 120, dpi);
    HDC dc = GetDC(dialog_);
    for (const Fit& f : fits) {
        HWND w = control(f.id);
        RECT r{};
        GetWindowRect(w, &r);
        MapWindowPoints(nullptr, dialog_, reinterpret_cast<POINT*>(&r), 2);
        wchar_t text[512];
        const int length = GetWindowTextW(w, text, int(std::size(text)));
        HGDIOBJ old = SelectObject(dc, HGDIOBJ(SendMessageW(w, WM_GETFONT, 0, 0)));
        SIZE size{};
        GetTextExtentPoint32W(dc, text, length, &size);
        SelectObject(dc, old);
        const int needed = size.cx + (f.checkBox ? box : scaled(2, dpi));
        const int most = scaled(f.maxRight, dpi) - r.left;
        const int width = std::clamp(needed, int(r.right - r.left), std::max(most, int(r.right - r.left)));
        if (width != r.right - r.left)
            SetWindowPos(w, nullptr, 0, 0, width, r.bottom - r.top, SWP_NOMOVE | SWP_NOZORDER);
        if (f.id == IDC_VOICES || f.id == IDC_MUSIC || f.id == IDC_SNDEFF || f.id == IDC_MOVIES)
            ripRight = std::max(ripRight, int(r.left) + width + scaled(8, dpi));
        // A text that still does not fit can be read whole in its tool tip.
        TOOLINFOW tip{};
        tip.cbSize = sizeof tip;
        tip.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
        tip.hwnd = dialog_;
        tip.uId = UINT_PTR(w);
        tip.lpszText = text;
        SendMessageW(tips_, TTM_DELTOOLW, 0, LPARAM(&tip));
        if (needed > width) SendMessageW(tips_, TTM_ADDTOOLW, 0, LPARAM(&tip));
    }
    ReleaseDC(dialog_, dc);
    // The frame holds its boxes (drawRipFrame draws it where the hidden group box stands).
    RECT group{};
    GetWindowRect(control(IDC_RIP), &group);
    MapWindowPoints(nullptr, dialog_, reinterpret_cast<POINT*>(&group), 2);
    SetWindowPos(control(IDC_RIP), nullptr, 0, 0, std::min(ripRight, scaled(632, dpi)) - group.left,
                 group.bottom - group.top, SWP_NOMOVE | SWP_NOZORDER);
}

void MainWindow::drawRipFrame(HDC dc)
{
    const int dpi = dpiOf(dialog_);
    RECT r{};
    GetWindowRect(control(IDC_RIP), &r);
    MapWindowPoints(nullptr, dialog_, reinterpret_cast<POINT*>(&r), 2);
    wchar_t caption[256];
    const int length = GetWindowTextW(control(IDC_RIP), caption, int(std::size(caption)));
    HGDIOBJ oldFont = SelectObject(dc, font_);
    SIZE size{};
    GetTextExtentPoint32W(dc, caption, length, &size);
    // The frame's top runs through the middle of the caption, as a group box's does.
    RECT frame = r;
    frame.top += size.cy / 2;
    HPEN pen = CreatePen(PS_SOLID, std::max(1, scaled(1, dpi)), kText);
    HGDIOBJ oldPen = SelectObject(dc, pen);
    HGDIOBJ oldBrush = SelectObject(dc, GetStockObject(NULL_BRUSH));
    RoundRect(dc, frame.left, frame.top, frame.right, frame.bottom, scaled(6, dpi), scaled(6, dpi));
    SelectObject(dc, oldBrush);
    SelectObject(dc, oldPen);
    DeleteObject(pen);
    // The caption stands on the picture, over a gap in the frame's top.
    const int x = r.left + scaled(8, dpi);
    RECT gap{x - scaled(2, dpi), r.top, x + size.cx + scaled(2, dpi), r.top + size.cy};
    SetBrushOrgEx(dc, 0, 0, nullptr);
    FillRect(dc, &gap, background_->brush());
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, kText);
    TextOutW(dc, x, r.top, caption, length);
    SelectObject(dc, oldFont);
}

void MainWindow::drawTexts()
{
    SendMessageW(control(IDC_LANGUAGE), CB_SETCURSEL, WPARAM(model_.language()), 0);
    setText(control(IDOK), model_.translateText());
    setText(control(IDC_RIP), model_.ripGroupText());
    for (const OptionControl& o : kOptionControls) setText(control(o.id), model_.optionText(o.option));
    setText(control(IDC_UPDATED), model_.updatedText());
    setText(control(IDC_ESTIMATE), model_.estimateText());
    placeControls(dialog_, kMainPlaces);
    placeControls(dialog_, kRipPlaces, kGroupX, kGroupY);
    fitTexts();
    // Transparent texts leave their old letters behind unless the picture is drawn again.
    InvalidateRect(dialog_, nullptr, TRUE);
}

void MainWindow::drawOptions()
{
    for (const OptionControl& o : kOptionControls) {
        EnableWindow(control(o.id), model_.optionEnabled(o.option));
        CheckDlgButton(dialog_, o.id, model_.optionChecked(o.option) ? BST_CHECKED : BST_UNCHECKED);
    }
    setText(control(IDC_ESTIMATE), model_.estimateText());
    EnableWindow(control(IDOK), model_.translateEnabled());
    InvalidateRect(control(IDC_ESTIMATE), nullptr, TRUE);
}

void MainWindow::guarded(const std::function<void()>& handler)
{
    std::optional<frontend::FatalError> f = frontend::guarded(handler);
    if (!f) return;
    if (options_.showFatal) options_.showFatal(*f);
    result_ = f->exitStatus;
    // A build still running is stopped and waited for as the window goes (the destructor).
    EndDialog(dialog_, 0);
}

INT_PTR MainWindow::handle(UINT message, WPARAM wParam, LPARAM lParam)
{
    INT_PTR result = FALSE;
    guarded([&] { result = dispatch(message, wParam, lParam); });
    return result;
}

INT_PTR MainWindow::dispatch(UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
        case WM_ERASEBKGND:
            background_->draw(HDC(wParam));
            drawRipFrame(HDC(wParam));
            SetWindowLongPtrW(dialog_, DWLP_MSGRESULT, TRUE);
            return TRUE;
        case WM_CTLCOLORSTATIC:
        case WM_CTLCOLORBTN: {
            // Controls on the picture take it as their background, aligned to where they stand.
            HDC dc = HDC(wParam);
            HWND child = HWND(lParam);
            RECT r{};
            GetWindowRect(child, &r);
            MapWindowPoints(nullptr, dialog_, reinterpret_cast<POINT*>(&r), 2);
            SetBrushOrgEx(dc, -r.left, -r.top, nullptr);
            SetBkMode(dc, TRANSPARENT);
            SetTextColor(dc, IsWindowEnabled(child) ? kText : kDisabledText);
            return INT_PTR(background_->brush());
        }
        case WM_COMMAND: {
            const int id = LOWORD(wParam);
            if (id == IDOK && HIWORD(wParam) == BN_CLICKED) {
                onTranslate();
                return TRUE;
            }
            if (id == IDC_LANGUAGE && HIWORD(wParam) == CBN_SELCHANGE) {
                if (model_.chooseLanguage(int(SendMessageW(control(IDC_LANGUAGE), CB_GETCURSEL, 0, 0)))) drawTexts();
                return TRUE;
            }
            for (const OptionControl& o : kOptionControls)
                if (id == o.id && HIWORD(wParam) == BN_CLICKED) {
                    model_.setOption(o.option, IsDlgButtonChecked(dialog_, o.id) == BST_CHECKED);
                    drawOptions();
                    return TRUE;
                }
            if (id == IDCANCEL) {
                // Escape or the close box: not while a build runs (its window stops it).
                if (!job_.busy()) EndDialog(dialog_, 0);
                return TRUE;
            }
            return FALSE;
        }
        case WM_DPICHANGED: {
            // Moved to a screen of another DPI: the size Windows suggests, then everything in it.
            const RECT* r = reinterpret_cast<const RECT*>(lParam);
            SetWindowPos(dialog_, nullptr, r->left, r->top, r->right - r->left, r->bottom - r->top,
                         SWP_NOZORDER | SWP_NOACTIVATE);
            layOut();
            return TRUE;
        }
        case WM_DROPFILES:
            onDrop(HDROP(wParam));
            return TRUE;
        case kStartTranslation:
            if (options_.previewProgress) {
                ProgressWindow preview(interface_, "", options_.sink);
                preview.preview(dialog_, [](ProgressWindow& w) {
                    w.showTitle(currentText("patch/writting_data"));
                    w.showDescription("/PSP_GAME/USRDIR/event/s_0042.dat");
                    w.showProgress(1234, 3456);
                });
                return TRUE;
            }
            result_ = translate(options_.translate) ? 0 : 1;
            if (options_.quitAfter) {
                job_.finish(pump);
                reapJob();
                EndDialog(dialog_, 0);
            }
            return TRUE;
        case WM_TIMER:
            if (wParam == kReapTimer) reapJob();
            return TRUE;
    }
    return FALSE;
}

void MainWindow::onTranslate()
{
    if (job_.busy()) return;
    if (!chosen_.empty()) {
        translate(chosen_);
        return;
    }
    choosing_ = true;
    std::string path = chooseImage(dialog_);
    choosing_ = false;
    if (!path.empty()) translate(path);
}

void MainWindow::onDrop(HDROP drop)
{
    std::vector<frontend::DroppedFile> files;
    const UINT count = DragQueryFileW(drop, 0xFFFFFFFF, nullptr, 0);
    for (UINT i = 0; i < count; ++i) {
        UINT length = DragQueryFileW(drop, i, nullptr, 0);
        std::wstring name(std::size_t(length) + 1, L'\0');
        DragQueryFileW(drop, i, name.data(), length + 1);
        name.resize(length);
        const DWORD attributes = GetFileAttributesW(name.c_str());
        files.push_back(
            {utf8(name), attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY)});
    }
    DragFinish(drop);
    // Nothing is taken while the open-file dialog, a message or a translation is open: the
    // window is then disabled under it, but Explorer still delivers the drop.
    if (job_.busy() || choosing_ || !IsWindowEnabled(dialog_)) return;
    const int chosen = frontend::MainModel::droppedImage(files);
    if (chosen < 0) {
        std::size_t images = 0;
        for (const frontend::DroppedFile& f : files) images += f.isFile && frontend::MainModel::isImageName(f.path);
        if (images > 1 || files.size() != 1) return refuseDrop(currentText("app/drop_one"));
        return refuseDrop(files.front().path + "\n\n" + currentText("app/not_an_image"));
    }
    // The translation runs its own modal loop; it starts once the drop has been answered, so the
    // program the file came from is not kept waiting for the whole build.
    options_.translate = files[std::size_t(chosen)].path;
    options_.quitAfter = false;
    PostMessageW(dialog_, kStartTranslation, 0, 0);
}

void MainWindow::refuseDrop(const std::string& why)
{
    MessageBoxW(dialog_, wide(why).c_str(), wide(frontend::MainModel::windowTitle(buildStamp_)).c_str(),
                MB_OK | MB_ICONINFORMATION);
}

bool MainWindow::translate(const std::string& path)
{
    if (job_.busy() || path.empty()) return false;
    std::unique_ptr<BuildRip> build = model_.buildFor(path);
    // The end's message says where the image went, wherever that is.
    ProgressWindow progress(interface_, build->options().outputDirectory, options_.sink);
    std::shared_ptr<frontend::ProgressLink> link = progress.link();
    const auto show = [this, &progress](BuildRip& b) {
        drawBusy();
        progress.run(dialog_, &b);
        return progress.model().ended();
    };
    frontend::BuildJob::After after = frontend::BuildJob::After::Released;
    try {
        after = job_.run(std::move(build), std::move(link), show);
    } catch (...) {
        drawBusy();
        throw;
    }
    if (after == frontend::BuildJob::After::Reap)
        SetTimer(dialog_, kReapTimer, UINT(frontend::BuildJob::kReapInterval.count()), nullptr);
    else
        drawBusy();
    return progress.model().state() == frontend::ProgressState::Succeeded;
}

void MainWindow::drawBusy()
{
    model_.setBusy(job_.busy());
    drawOptions();
}

void MainWindow::reapJob()
{
    if (!job_.reap()) return;
    KillTimer(dialog_, kReapTimer);
    drawBusy();
}

}  // namespace quill::win32
