// The main window: the interface language, the output options with an estimate of the output
// size, the date of the language's translation table, and the Translate button, which asks for
// the game image and runs the build under the progress window. A disc image (.iso, .cso, .zso
// or .dax) dropped onto the window is translated the same way, without the dialog. What the
// window shows and decides is the main model's (frontend::MainModel); the window draws it.
#pragma once

#include <QIcon>
#include <QPixmap>
#include <QTimer>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "TextFit.h"
#include "base/Bytes.h"
#include "catalogue/Languages.h"
#include "frontend/BuildJob.h"
#include "frontend/MainModel.h"

class QCheckBox;
class QComboBox;
class QMimeData;
class QGroupBox;
class QLabel;
class QPushButton;

namespace quill {
class BuildRip;
}

namespace quill::gui {

class MainForm : public QWidget {
    Q_OBJECT

public:
    // Asks for the image to translate; an empty result means the user gave up.
    using FileChooser = std::function<std::string(QWidget* parent)>;

    // Needs the patch archive open and the languages loaded. `buildStamp` is the date and time
    // the program was built, as it appears in the title.
    explicit MainForm(const std::string& buildStamp, QWidget* parent = nullptr);
    ~MainForm() override;

    // Makes `catalogue` current (when not null) and refreshes every text.
    virtual void setLanguage(IniPtr catalogue);
    virtual void onLanguageSelected();
    virtual void updateEstimate();
    virtual void onOptionClicked();
    // Chooses the start language if none is chosen yet; runs after every background paint.
    virtual void selectDefaultLanguage();
    virtual void onTranslate();

    // Translates `inputPath` under a progress window and returns when that window has closed;
    // false (and nothing started) while an earlier build is still running.
    bool translate(const std::string& inputPath);
    // A build's worker is still running.
    bool busy() const { return job_.busy(); }

    // The open-file dialog; the tests replace it.
    void setFileChooser(FileChooser chooser) { fileChooser_ = std::move(chooser); }
    // The program's own directory by default: where the outputs go while it can be written, and
    // where the override files are looked up.
    void setProgramDirectory(std::string directory) { model_.setProgramDirectory(std::move(directory)); }
    // Where the outputs of a build of `inputPath` go (MainModel::outputDirectoryFor).
    std::string outputDirectoryFor(const std::string& inputPath) const { return model_.outputDirectoryFor(inputPath); }
    // The build that translating `inputPath` starts (MainModel::buildFor).
    std::unique_ptr<BuildRip> buildFor(const std::string& inputPath) const;
    const frontend::MainModel& model() const { return model_; }

    // The program's icon, in every size it is drawn in.
    static QIcon programIcon();
    // The filter of the open-file dialog, in Qt's form, from the model's kinds of file.
    static QString fileFilter();
    // A time as the date line shows it: "Sat, 30 Jun 2018 21:25:49 UTC", or "Invalid Date".
    static std::string timeText(TimeMs time) { return frontend::MainModel::timeText(time); }
    // The estimated output size in megabytes for the given options.
    static std::int64_t estimateMb(bool cso, bool ripVoices, bool ripMusic, bool ripSoundEffects, bool ripMovies)
    {
        return frontend::MainModel::estimateMb(cso, ripVoices, ripMusic, ripSoundEffects, ripMovies);
    }

    // The language list, the Translate button and the estimate (the toolkit knows them as
    // "comboBox1", "button1" and "label1").
    QComboBox* languageList() const { return comboBox1; }
    QPushButton* translateButton() const { return button1; }
    QLabel* estimateLabel() const { return label1; }
    // The other controls, named as the toolkit knows them.
    QCheckBox* checkBoxCSO;
    QCheckBox* checkBoxCHD;
    QCheckBox* checkBoxUMDPad;
    QGroupBox* groupBoxRip;
    QCheckBox* checkBoxVoices;
    QCheckBox* checkBoxMusic;
    QCheckBox* checkBoxSndEff;
    QCheckBox* checkBoxMovies;
    QLabel* labelUpdated;
    QPixmap background;

protected:
    void paintEvent(QPaintEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    // Runs `handler`; a failure that escapes it ends the program after a "Fatal Error" box.
    void guarded(const std::function<void()>& handler);
    // Releases the job once its worker has ended.
    void reapJob();
    // Draws whether Translate can start.
    void drawBusy();
    static std::string droppedImage(const QMimeData* mime);
    // The check box of each option, in the model's order.
    QCheckBox* optionBox(frontend::Option option) const;
    // Sets every text that depends on the language from the model.
    void drawTexts();

    QComboBox* comboBox1;
    QPushButton* button1;
    QLabel* label1;
    frontend::MainModel model_;
    FileChooser fileChooser_;
    frontend::BuildJob job_;
    QTimer reaper_;
    TextFit textFit_;
};

}  // namespace quill::gui
