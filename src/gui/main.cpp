// quill-trans, the desktop program: opens the patch archive built into it (or the patch given
// with --patch), reads the interface languages, and runs the main window until it is closed.
#include <QApplication>
#include <QCommandLineParser>

#include <cstdio>
#include <exception>
#include <string>

#include "MainForm.h"
#include "MessageBox.h"
#include "frontend/ProgramStart.h"
#include "platform/Platform.h"
#include "translation/BuildStamp.h"
#include "translation/EmbeddedArchive.h"

int main(int argc, char** argv)
{
    // A write past a file-size limit then fails like one on a full disk, and the progress window
    // shows the message.
    quill::platform::setUpProgram();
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

    return quill::frontend::runProgram(
        parser.isSet(patchOption) ? parser.value(patchOption).toLocal8Bit().toStdString() : std::string(),
        quill::embeddedPatchArchive(),
        [&app] {
            quill::gui::MainForm window(quill::buildStamp());
            window.show();
            return app.exec();
        },
        [](const quill::frontend::FatalError& f) {
            std::fprintf(stderr, "quill-trans: %s\n", f.text.c_str());
            quill::gui::MessageBox::show(nullptr, QMessageBox::Critical, f.caption, f.text);
        });
}
