// quill-trans, the desktop program: opens the patch archive built into it (or the patch given
// with --patch), reads the interface languages, and runs the main window until it is closed.
#include <QApplication>
#include <QCommandLineParser>

#include <csignal>
#include <cstdio>
#include <exception>

#include "MainForm.h"
#include "MessageBox.h"
#include "catalogue/Languages.h"
#include "si/ImageFormats.h"
#include "stream/Error.h"
#include "translation/BuildStamp.h"
#include "translation/EmbeddedArchive.h"
#include "translation/PatchArchive.h"

namespace {

int fatal(const char* message)
{
    std::fprintf(stderr, "quill-trans: %s\n", message);
    quill::gui::MessageBox::show(nullptr, QMessageBox::Critical, "Fatal Error", message);
    return 1;
}

}  // namespace

int main(int argc, char** argv)
{
    // A write past the file-size limit would otherwise kill the program on the spot and leave
    // the build's temporary files behind; ignored, the write fails like one on a full disk and
    // the progress window shows the message.
    std::signal(SIGXFSZ, SIG_IGN);
    QApplication app(argc, argv);
    QApplication::setApplicationName("quill-trans");
    QApplication::setDesktopFileName("quill-trans");

    QApplication::setWindowIcon(quill::gui::MainForm::programIcon());

    // --patch PATCH: a translator's patch folder or ZIP instead of the built-in archive.
    QCommandLineParser parser;
    parser.setApplicationDescription("Applies the fan translation to your copy of the game");
    parser.addHelpOption();
    QCommandLineOption patchOption("patch",
                                   "A patch to use instead of the built-in archive: a folder laid out like the "
                                   "repository's patch/ or a ZIP made by quill pack.",
                                   "PATCH");
    parser.addOption(patchOption);
    parser.process(app);

    // Everything the windows show comes from the patch archive; without it no window opens.
    try {
        if (parser.isSet(patchOption))
            quill::openPatch(parser.value(patchOption).toLocal8Bit().toStdString());
        else
            quill::openPatchArchive(quill::embeddedPatchArchive());
        quill::loadLanguages();
        quill::registerImageFormats();
    } catch (const std::exception& e) {
        return fatal(quill::failureText(e).c_str());
    }

    try {
        quill::gui::MainForm window(quill::buildStamp());
        window.show();
        return app.exec();
    } catch (const std::exception& e) {
        return fatal(quill::failureText(e).c_str());
    }
}
