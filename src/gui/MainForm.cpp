#include "MainForm.h"

#include <stdlib.h>
#include <unistd.h>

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

#include <ctime>
#include <filesystem>

#include <fmt/printf.h>

#include "MessageBox.h"
#include "Progress.h"
#include "ProgressLink.h"
#include "QtText.h"
#include "catalogue/CatalogueText.h"
#include "translation/BuildRip.h"
#include "translation/PatchArchive.h"

namespace quill::gui {

namespace {

// Megabytes of each part of the output image, for ISO and CSO output. The base always counts;
// each media kind counts only while it is not ripped.
struct EstimateRow {
    std::int64_t iso;
    std::int64_t cso;
};
constexpr EstimateRow kBase{197, 49};
constexpr EstimateRow kVoices{625, 588};
constexpr EstimateRow kMusic{88, 77};
constexpr EstimateRow kSoundEffects{15, 9};
constexpr EstimateRow kMovies{187, 182};

std::string defaultFileChooser(QWidget* parent)
{
    return QFileDialog::getOpenFileName(parent, QString(), QString(), MainForm::fileFilter()).toStdString();
}

// Whether a new file can be made in `directory`. Trying it is the only test that holds for
// every reason it may fail: permissions, a read-only file system, or a file system that takes
// no files at all; access() would say yes to the superuser in all of these.
bool canCreateFilesIn(const std::string& directory)
{
    std::string probe = directory + "/.quill-trans-probe-XXXXXX";
    int fd = ::mkstemp(probe.data());
    if (fd < 0) return false;
    ::close(fd);
    ::unlink(probe.c_str());
    return true;
}

bool isImageName(const QString& fileName)
{
    QString suffix = QFileInfo(fileName).suffix().toLower();
    return suffix == "iso" || suffix == "cso" || suffix == "zso" || suffix == "dax";
}

}  // namespace

MainForm::MainForm(const std::string& buildStamp, QWidget* parent)
    : QWidget(parent), fileChooser_(defaultFileChooser), programDirectory_(programDirectory())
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

    button1 = new QPushButton("&Translate", this);
    button1->setObjectName("button1");
    button1->setGeometry(440, 412, 184, 26);
    button1->setDefault(true);

    label1 = new QLabel("Estimated output size", this);
    label1->setObjectName("label1");
    label1->setGeometry(440, 360, 184, 16);
    label1->setFont(small);

    checkBoxCSO = new QCheckBox("Build CSO", this);
    checkBoxCSO->setObjectName("checkBoxCSO");
    checkBoxCSO->setGeometry(456, 208, 112, 16);

    // There is no padding option in the build: the box is shown, never enabled.
    checkBoxUMDPad = new QCheckBox("UMD padding", this);
    checkBoxUMDPad->setObjectName("checkBoxUMDPad");
    checkBoxUMDPad->setGeometry(456, 184, 112, 16);
    checkBoxUMDPad->setEnabled(false);

    groupBoxRip = new QGroupBox(" Rip ", this);
    groupBoxRip->setObjectName("groupBoxRip");
    groupBoxRip->setGeometry(448, 232, 120, 120);

    auto ripBox = [this](const char* name, const char* text, int y) {
        auto* box = new QCheckBox(text, groupBoxRip);
        box->setObjectName(name);
        box->setGeometry(8, y, 104, 24);
        return box;
    };
    checkBoxVoices = ripBox("checkBoxVoices", "Voices", 16);
    checkBoxMusic = ripBox("checkBoxMusic", "Music", 40);
    checkBoxSndEff = ripBox("checkBoxSndEff", "Sound Effects", 64);
    checkBoxMovies = ripBox("checkBoxMovies", "Movies", 88);

    labelUpdated = new QLabel("Updated:", this);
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
    textFit_.growRight(checkBoxUMDPad, kColumnRight);
    const int groupMargin = groupBoxRip->width() - (checkBoxVoices->geometry().right() + 1);
    for (QCheckBox* box : {checkBoxVoices, checkBoxMusic, checkBoxSndEff, checkBoxMovies})
        textFit_.growRight(box, kColumnRight - groupBoxRip->x() - groupMargin);
    textFit_.growGroup(groupBoxRip, kColumnRight);
    constexpr int kListRight = 160;
    textFit_.growCentred(labelUpdated, kListRight, width() - kListRight);

    connect(button1, &QPushButton::clicked, this, [this] { guarded([this] { onTranslate(); }); });
    for (QCheckBox* box : {checkBoxVoices, checkBoxMusic, checkBoxSndEff, checkBoxMovies, checkBoxCSO})
        connect(box, &QCheckBox::clicked, this, [this] { guarded([this] { onOptionClicked(); }); });

    // The language names are read strictly: a catalogue without a name is a broken program.
    for (const IniPtr& catalogue : languages()) comboBox1->addItem(qs(catalogue->get("lang/name")));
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
    setWindowTitle(qs(fmt::sprintf("Orvandel - build %s", buildStamp)));

    reaper_.setInterval(20);
    connect(&reaper_, &QTimer::timeout, this, [this] { reapJob(); });
}

MainForm::~MainForm()
{
    if (job_) {
        // The program is going away under a running build: ask it to stop and let it end. Its
        // window is gone, so its reports are dropped, but they still have to be let through
        // on this thread for the worker to move on.
        job_->build->cancel();
        while (!job_->link->ended()) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        job_.reset();
    }
}

QIcon MainForm::programIcon()
{
    QIcon icon;
    for (int size : {16, 24, 32, 48, 64, 128, 256})
        icon.addFile(QString(":/quill-trans/quill-trans-%1.png").arg(size), QSize(size, size));
    return icon;
}

const char* MainForm::fileFilter()
{
    return "ISO files (*.iso *.cso *.zso *.dax);;All files (*)";
}

std::string MainForm::timeText(TimeMs time)
{
    static const char* const kDays[] = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};
    static const char* const kMonths[] = {"January", "February", "March",     "April",   "May",      "June",
                                          "July",    "August",   "September", "October", "November", "December"};
    if (time == kInvalidTime) return "Invalid Date";
    // Whole seconds, rounded down also before 1970.
    std::int64_t seconds = time / 1000 - (time % 1000 < 0 ? 1 : 0);
    std::time_t t = std::time_t(seconds);
    std::tm tm{};
    if (!::gmtime_r(&t, &tm)) return "Invalid Date";
    return fmt::sprintf("%.3s, %02d %.3s %d %02d:%02d:%02d UTC", kDays[tm.tm_wday], tm.tm_mday, kMonths[tm.tm_mon],
                        tm.tm_year + 1900, tm.tm_hour, tm.tm_min, tm.tm_sec);
}

std::int64_t MainForm::estimateMb(bool cso, bool ripVoices, bool ripMusic, bool ripSoundEffects, bool ripMovies)
{
    auto mb = [cso](const EstimateRow& row) { return cso ? row.cso : row.iso; };
    std::int64_t sum = mb(kBase);
    if (!ripVoices) sum += mb(kVoices);
    if (!ripMusic) sum += mb(kMusic);
    if (!ripSoundEffects) sum += mb(kSoundEffects);
    if (!ripMovies) sum += mb(kMovies);
    return sum;
}

void MainForm::setLanguage(IniPtr catalogue)
{
    if (catalogue) setCurrentCatalogue(catalogue);

    button1->setText(qs(currentText("app/translate")));
    checkBoxCSO->setText(qs(currentText("app/build_cso")));
    checkBoxUMDPad->setText(qs(currentText("app/umd_pad")));
    groupBoxRip->setTitle(qs(currentText("app/rip")));
    checkBoxVoices->setText(qs(currentText("app/rip_voices")));
    checkBoxMusic->setText(qs(currentText("app/rip_music")));
    checkBoxSndEff->setText(qs(currentText("app/rip_snd_eff")));
    checkBoxMovies->setText(qs(currentText("app/rip_movies")));
    // The date of the language's translation table; any failure (no such table) is "No file".
    try {
        FS_EntryPtr table = patchArchive().get("texts/" + currentText("lang/acro") + ".bin");
        labelUpdated->setText(qs(fmt::sprintf("Updated: %s", timeText(table->modification_time()))));
    } catch (const std::exception&) {
        labelUpdated->setText("No file");
    }

    updateEstimate();
}

void MainForm::onLanguageSelected()
{
    int index = comboBox1->currentIndex();
    if (index < 0 || std::size_t(index) >= languages().size()) return;
    setLanguage(languages()[std::size_t(index)]);
}

void MainForm::updateEstimate()
{
    std::int64_t sum = estimateMb(checkBoxCSO->isChecked(), checkBoxVoices->isChecked(), checkBoxMusic->isChecked(),
                                  checkBoxSndEff->isChecked(), checkBoxMovies->isChecked());
    label1->setText(qs(fillCatalogueText(currentText("app/estimated_output"), sum)));
    // Every text may have changed (a new language), not only the estimate.
    textFit_.apply();
}

void MainForm::onOptionClicked()
{
    updateEstimate();
}

void MainForm::selectDefaultLanguage()
{
    if (comboBox1->currentIndex() != -1) return;
    int index = defaultLanguage();
    if (index < 0 || std::size_t(index) >= languages().size()) return;
    {
        // The language is set once, below, not a second time by the selection handler.
        QSignalBlocker quiet(comboBox1);
        comboBox1->setCurrentIndex(index);
    }
    setLanguage(languages()[std::size_t(index)]);
}

void MainForm::onTranslate()
{
    if (busy()) return;
    std::string path = fileChooser_(this);
    if (path.empty()) return;
    translate(path);
}

std::string MainForm::outputDirectoryFor(const std::string& inputPath) const
{
    if (canCreateFilesIn(programDirectory_)) return programDirectory_;
    std::filesystem::path image = std::filesystem::absolute(std::filesystem::path(inputPath));
    return image.parent_path().string();
}

std::unique_ptr<BuildRip> MainForm::buildFor(const std::string& inputPath) const
{
    auto build = std::make_unique<BuildRip>(inputPath);
    build->buildCso = checkBoxCSO->isChecked();
    build->ripVoices = checkBoxVoices->isChecked();
    build->ripMusic = checkBoxMusic->isChecked();
    build->ripSoundEffects = checkBoxSndEff->isChecked();
    build->ripMovies = checkBoxMovies->isChecked();
    build->outputDirectory = outputDirectoryFor(inputPath);
    // The override files are the program's, wherever the outputs go.
    build->overrideDirectory = programDirectory_;
    return build;
}

bool MainForm::translate(const std::string& inputPath)
{
    if (busy()) return false;

    std::unique_ptr<BuildRip> build = buildFor(inputPath);

    Progress progress(this);
    if (build->outputDirectory != programDirectory_) progress.setOutputDirectory(build->outputDirectory);
    job_ = std::make_unique<Job>(Job{progress.link(), std::move(build)});
    try {
        progress.run(*job_->build);
    } catch (...) {
        // start() failed, so no worker runs.
        job_.reset();
        throw;
    }
    // The window closes once the build's finished() has been shown, after which the worker
    // only returns; it cannot be waiting for this thread, so waiting for it here is safe. Had
    // the window closed any other way, the worker might still be waiting for this thread: the
    // job is then released from the event loop once the worker has ended.
    if (progress.hasFinished())
        job_.reset();
    else
        reaper_.start();
    return true;
}

void MainForm::reapJob()
{
    if (job_ && !job_->link->ended()) return;
    reaper_.stop();
    job_.reset();
}

void MainForm::guarded(const std::function<void()>& handler)
{
    try {
        handler();
    } catch (const std::exception& e) {
        MessageBox::show(this, QMessageBox::Critical, "Fatal Error", e.what());
        QCoreApplication::exit(1);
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
    QList<QUrl> urls = mime->urls();
    if (urls.size() != 1 || !urls.front().isLocalFile()) return {};
    QString file = urls.front().toLocalFile();
    if (!isImageName(file) || !QFileInfo(file).isFile()) return {};
    return file.toStdString();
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
