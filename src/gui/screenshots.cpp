// Renders the windows of quill-trans into PNG files for the documentation:
//   quill-trans-screenshots OUTDIR
// writes main-window.png (English, as the program starts), main-window-es.png (Spanish, with
// compressed output and ripped voices ticked) and progress-window.png (a build writing its
// image). Run it with QT_QPA_PLATFORM=offscreen to render without a display.
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>

#include <cstdio>
#include <exception>
#include <string>

#include "MainForm.h"
#include "Progress.h"
#include "catalogue/Languages.h"
#include "translation/EmbeddedArchive.h"
#include "translation/PatchArchive.h"

namespace {

using quill::frontend::MainModel;

void save(QWidget& widget, const QString& dir, const char* name)
{
    QString path = QDir(dir).filePath(name);
    if (!widget.grab().save(path, "PNG")) throw std::runtime_error("Can't write " + path.toStdString());
    std::printf("%s\n", path.toStdString().c_str());
}

}  // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: quill-trans-screenshots OUTDIR\n");
        return 2;
    }
    try {
        QString dir = QString::fromLocal8Bit(argv[1]);
        QDir().mkpath(dir);
        quill::openPatchArchive(quill::embeddedPatchArchive());
        // English, whatever the language of the machine that renders the pictures.
        quill::loadLanguages(quill::patchArchive(), 9);

        quill::gui::MainForm english("Sat Jun 30 21:25:49 2018");
        english.show();
        QApplication::processEvents();
        save(english, dir, "main-window.png");

        quill::gui::MainForm spanish("Sat Jun 30 21:25:49 2018");
        spanish.show();
        QApplication::processEvents();
        spanish.grab();  // the first paint chooses the start language
        spanish.languageList()->setCurrentIndex(MainModel::languageIndex("es"));
        spanish.checkBoxCSO->click();
        spanish.checkBoxCHD->click();
        spanish.checkBoxVoices->click();
        save(spanish, dir, "main-window-es.png");

        english.setLanguage(quill::languages()[std::size_t(MainModel::languageIndex("en"))]);
        quill::gui::Progress progress(&english);
        progress.showTitle(quill::currentText("patch/writting_data"));
        progress.showDescription("/PSP_GAME/USRDIR/event/s_0042.dat");
        progress.showProgress(1234, 3456);
        save(progress, dir, "progress-window.png");
    } catch (const std::exception& e) {
        std::fprintf(stderr, "quill-trans-screenshots: %s\n", e.what());
        return 1;
    }
    return 0;
}
