#include "MainForm.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QMimeData>
#include <QPainter>
#include <QPushButton>
#include <QShortcut>
#include <QUrl>

#include "MessageBox.h"
#include "Progress.h"
#include "QtText.h"
#include "frontend/ProgramStart.h"
#include "sstring/sstring.h"
#include "translation/BuildRip.h"
#include "translation/PatchArchive.h"

namespace quill::gui {

namespace {

std::string defaultFileChooser(QWidget* parent)
{
    return QFileDialog::getOpenFileName(parent, QString(), QString(), MainForm::fileFilter()).toStdString();
}

}  // namespace

MainForm::MainForm(const std::string& buildStamp, QWidget* parent) : QWidget(parent), fileChooser_(defaultFileChooser)
{
    setObjectName("MainForm");
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
    setFixedSize(640, 480);
    setAcceptDrops(true);

    // The labels and check boxes stand on the dark background picture, so their text is light.
    QPalette p = palette();
    p.setColor(QPalette::Active, QPalette::WindowText, QColor(240, 236, 220));
    p.setColor(QPalette::Inactive, QPalette::WindowText, QColor(240, 236, 220));
    p.setColor(QPalette::Disabled, QPalette::WindowText, QColor(150, 144, 170));
    setPalette(p);

    // The controls' places and sizes are fixed, and the classic 8-point size keeps their texts
    // inside them in the usual fonts; textFit_ widens those whose text needs more.
    QFont standard = font();
    standard.setPointSize(8);
    setFont(standard);
    QFont small("Arial", 8);

    comboBox1 = new QComboBox(this);
    comboBox1->setObjectName("comboBox1");
    comboBox1->setGeometry(8, 8, 144, 21);
    comboBox1->setEditable(false);

    button1 = new QPushButton(qs(model_.translateText()), this);
    button1->setObjectName("button1");
    button1->setGeometry(440, 412, 184, 26);
    button1->setDefault(true);

    label1 = new QLabel(qs(model_.estimateText()), this);
    label1->setObjectName("label1");
    label1->setGeometry(440, 360, 184, 16);
    label1->setFont(small);

    checkBoxCSO = new QCheckBox(qs(model_.optionText(frontend::Option::Cso)), this);
    checkBoxCSO->setObjectName("checkBoxCSO");
    checkBoxCSO->setGeometry(456, 184, 112, 16);

    // The CHD is the other compressed image, so its box stands under the CSO's, at the same
    // spacing as the boxes above it.
    checkBoxCHD = new QCheckBox(qs(model_.optionText(frontend::Option::Chd)), this);
    checkBoxCHD->setObjectName("checkBoxCHD");
    checkBoxCHD->setGeometry(456, 208, 112, 16);

    checkBoxUMDPad = new QCheckBox(qs(model_.optionText(frontend::Option::UmdPadding)), this);
    checkBoxUMDPad->setObjectName("checkBoxUMDPad");
    checkBoxUMDPad->setGeometry(456, 160, 112, 16);

    groupBoxRip = new QGroupBox(qs(model_.ripGroupText()), this);
    groupBoxRip->setObjectName("groupBoxRip");
    groupBoxRip->setGeometry(448, 232, 120, 120);

    auto ripBox = [this](const char* name, frontend::Option option, int y) {
        auto* box = new QCheckBox(qs(model_.optionText(option)), groupBoxRip);
        box->setObjectName(name);
        box->setGeometry(8, y, 104, 24);
        return box;
    };
    checkBoxVoices = ripBox("checkBoxVoices", frontend::Option::Voices, 16);
    checkBoxMusic = ripBox("checkBoxMusic", frontend::Option::Music, 40);
    checkBoxSndEff = ripBox("checkBoxSndEff", frontend::Option::SoundEffects, 64);
    checkBoxMovies = ripBox("checkBoxMovies", frontend::Option::Movies, 88);
    for (frontend::Option option : frontend::kOptions) {
        optionBox(option)->setEnabled(model_.optionEnabled(option));
        optionBox(option)->setChecked(model_.optionChecked(option));
    }

    labelUpdated = new QLabel(qs(model_.updatedText()), this);
    labelUpdated->setObjectName("labelUpdated");
    labelUpdated->setGeometry(192, 8, 208, 16);
    labelUpdated->setFont(small);
    labelUpdated->setAlignment(Qt::AlignHCenter | Qt::AlignTop);

    // Each control may grow into the free room beside it: the estimate to the window's edge
    // and then to the left, the boxes above it to the Translate button's right edge, the date
    // line (centred) and the language list up to each other.
    constexpr int kColumnRight = 624;
    textFit_.growRight(button1, kColumnRight);
    textFit_.growRight(label1, width() - 8, label1->x() - 40);
    textFit_.growRight(checkBoxCSO, kColumnRight);
    textFit_.growRight(checkBoxCHD, kColumnRight);
    textFit_.growRight(checkBoxUMDPad, kColumnRight);
    const int groupMargin = groupBoxRip->width() - (checkBoxVoices->geometry().right() + 1);
    for (QCheckBox* box : {checkBoxVoices, checkBoxMusic, checkBoxSndEff, checkBoxMovies})
        textFit_.growRight(box, kColumnRight - groupBoxRip->x() - groupMargin);
    textFit_.growGroup(groupBoxRip, kColumnRight);
    constexpr int kListRight = 160;
    textFit_.growCentred(labelUpdated, kListRight, width() - kListRight);

    connect(button1, &QPushButton::clicked, this, [this] { guarded([this] { onTranslate(); }); });
    // Toggled rather than clicked: a tick set by code reaches the model as well.
    for (QCheckBox* box : {checkBoxVoices, checkBoxMusic, checkBoxSndEff, checkBoxMovies, checkBoxCSO, checkBoxCHD})
        connect(box, &QCheckBox::toggled, this, [this] { guarded([this] { onOptionClicked(); }); });

    for (const std::string& name : model_.languageNames()) comboBox1->addItem(qs(name));
    // No language is chosen until the window is first painted.
    comboBox1->setCurrentIndex(-1);
    connect(comboBox1, &QComboBox::currentIndexChanged, this, [this] { guarded([this] { onLanguageSelected(); }); });
    textFit_.growRight(comboBox1, kListRight);
    textFit_.apply();

    // Enter presses Translate wherever the focus is in the window.
    for (int key : {Qt::Key_Return, Qt::Key_Enter}) {
        auto* enter = new QShortcut(QKeySequence(key), this);
        connect(enter, &QShortcut::activated, button1, &QPushButton::click);
    }

    Bytes picture = patchArchive().get("bg.jpg")->read_all();
    if (!background.loadFromData(picture.data(), uint(picture.size()), "JPG")) fail("Can't decode 'bg.jpg'");

    setWindowIcon(programIcon());
    setWindowTitle(qs(frontend::MainModel::windowTitle(buildStamp)));

    reaper_.setInterval(frontend::BuildJob::kReapInterval);
    connect(&reaper_, &QTimer::timeout, this, [this] { reapJob(); });
}

MainForm::~MainForm()
{
    // The program is going away under a running build: its window is gone, so its reports are
    // dropped, but they still have to be let through on this thread for the worker to move on.
    job_.drain([] { QCoreApplication::processEvents(QEventLoop::AllEvents, 20); });
}

QIcon MainForm::programIcon()
{
    QIcon icon;
    for (int size : {16, 24, 32, 48, 64, 128, 256})
        icon.addFile(QString(":/quill-trans/quill-trans-%1.png").arg(size), QSize(size, size));
    return icon;
}

QString MainForm::fileFilter()
{
    QStringList filters;
    for (const frontend::FileFilter& f : frontend::MainModel::openFileFilters()) {
        QStringList patterns;
        for (const std::string& e : f.extensions) patterns << "*." + qs(e);
        if (patterns.isEmpty()) patterns << "*";
        filters << qs(f.name) + " (" + patterns.join(' ') + ")";
    }
    return filters.join(";;");
}

QCheckBox* MainForm::optionBox(frontend::Option option) const
{
    switch (option) {
        case frontend::Option::Cso:
            return checkBoxCSO;
        case frontend::Option::UmdPadding:
            return checkBoxUMDPad;
        case frontend::Option::Voices:
            return checkBoxVoices;
        case frontend::Option::Music:
            return checkBoxMusic;
        case frontend::Option::SoundEffects:
            return checkBoxSndEff;
        case frontend::Option::Chd:
            return checkBoxCHD;
        case frontend::Option::Movies:
            return checkBoxMovies;
    }
    return nullptr;
}

void MainForm::setLanguage(IniPtr catalogue)
{
    model_.setLanguage(std::move(catalogue));
    drawTexts();
}

void MainForm::drawTexts()
{
    button1->setText(qs(model_.translateText()));
    groupBoxRip->setTitle(qs(model_.ripGroupText()));
    for (frontend::Option option : frontend::kOptions) optionBox(option)->setText(qs(model_.optionText(option)));
    labelUpdated->setText(qs(model_.updatedText()));
    updateEstimate();
}

void MainForm::onLanguageSelected()
{
    if (!model_.chooseLanguage(comboBox1->currentIndex())) return;
    drawTexts();
}

void MainForm::updateEstimate()
{
    label1->setText(qs(model_.estimateText()));
    // Every text may have changed (a new language), not only the estimate.
    textFit_.apply();
}

void MainForm::onOptionClicked()
{
    // The model has the last word on every tick (a disabled option stays as it is).
    for (frontend::Option option : frontend::kOptions) {
        model_.setOption(option, optionBox(option)->isChecked());
        optionBox(option)->setChecked(model_.optionChecked(option));
    }
    updateEstimate();
}

void MainForm::selectDefaultLanguage()
{
    if (comboBox1->currentIndex() != -1 || !model_.chooseDefaultLanguage()) return;
    {
        // The language is set once, by the model, not a second time by the selection handler.
        QSignalBlocker quiet(comboBox1);
        comboBox1->setCurrentIndex(model_.language());
    }
    drawTexts();
}

void MainForm::onTranslate()
{
    if (busy()) return;
    std::string path = fileChooser_(this);
    if (path.empty()) return;
    translate(path);
}

std::unique_ptr<BuildRip> MainForm::buildFor(const std::string& inputPath) const
{
    return model_.buildFor(inputPath);
}

bool MainForm::translate(const std::string& inputPath)
{
    if (busy()) return false;

    std::unique_ptr<BuildRip> build = buildFor(inputPath);
    Progress progress(this);
    progress.setOutputDirectory(model_.outputNoteFor(*build));
    std::shared_ptr<frontend::ProgressLink> link = progress.link();
    const auto show = [this, &progress](BuildRip& b) {
        drawBusy();
        progress.run(b);
        return progress.hasFinished();
    };
    frontend::BuildJob::After after = frontend::BuildJob::After::Released;
    try {
        after = job_.run(std::move(build), std::move(link), show);
    } catch (...) {
        drawBusy();
        throw;
    }
    if (after == frontend::BuildJob::After::Reap)
        reaper_.start();
    else
        drawBusy();
    return true;
}

void MainForm::drawBusy()
{
    model_.setBusy(job_.busy());
    button1->setEnabled(model_.translateEnabled());
}

void MainForm::reapJob()
{
    if (!job_.reap()) return;
    reaper_.stop();
    drawBusy();
}

void MainForm::guarded(const std::function<void()>& handler)
{
    if (std::optional<frontend::FatalError> f = frontend::guarded(handler)) {
        MessageBox::show(this, QMessageBox::Critical, f->caption, f->text);
        QCoreApplication::exit(f->exitStatus);
    }
}

void MainForm::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.drawPixmap(0, 0, background);
    painter.end();
    guarded([this] { selectDefaultLanguage(); });
}

std::string MainForm::droppedImage(const QMimeData* mime)
{
    if (!mime || !mime->hasUrls()) return {};
    std::vector<frontend::DroppedFile> files;
    for (const QUrl& url : mime->urls()) {
        // A file that is not local (a web address) is not a file the build could read.
        const QString file = url.isLocalFile() ? url.toLocalFile() : QString();
        files.push_back({file.toStdString(), !file.isEmpty() && QFileInfo(file).isFile()});
    }
    const int chosen = frontend::MainModel::droppedImage(files);
    return chosen < 0 ? std::string() : files[std::size_t(chosen)].path;
}

void MainForm::dragEnterEvent(QDragEnterEvent* event)
{
    if (!busy() && !droppedImage(event->mimeData()).empty()) event->acceptProposedAction();
}

void MainForm::dropEvent(QDropEvent* event)
{
    std::string path = droppedImage(event->mimeData());
    if (busy() || path.empty()) return;
    event->acceptProposedAction();
    // The translation runs its own modal loop; it starts once the drop has been answered, so
    // the program the file came from is not kept waiting for the whole build.
    QTimer::singleShot(0, this, [this, path] { guarded([this, &path] { translate(path); }); });
}

void MainForm::closeEvent(QCloseEvent* event)
{
    // A build's window is modal, so this is rare (a session ending, say); the build has to end
    // first, and its progress window is where the user stops it.
    if (busy())
        event->ignore();
    else
        event->accept();
}

}  // namespace quill::gui
