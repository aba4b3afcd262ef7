// The main window on a small test archive: the start language, the texts of every language,
// the estimate, the date line, the file dialog, dropped files and where the outputs go.
#include <QCheckBox>
#include <QComboBox>
#include <QDropEvent>
#include <QGroupBox>
#include <QLabel>
#include <QMimeData>
#include <QPushButton>
#include <QUrl>
#include <QtTest>

#include <filesystem>

#include "GuiTestUtil.h"
#include "TestUtil.h"
#include "gui/MainForm.h"
#include "gui/Progress.h"
#include "translation/BuildRip.h"
#include "translation/EmbeddedArchive.h"

using namespace quill;
using namespace quill::gui;
using namespace quill::test;

namespace {

// The stamp is one second later than the English table's time (21:25:49 against 21:25:48), so a
// date line that showed the build stamp instead of the table's date would fail the comparisons.
constexpr const char* kStamp = "Sat Jun 30 21:25:49 2018";

// Shows the window and waits until its first paint has chosen the start language.
void showAndPaint(MainForm& form)
{
    // A failed check in this helper returns from the helper alone: the test is marked as failed,
    // but its body still runs on.
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    // Exposure does not yet mean that the paint handler has run, so this keeps the event loop
    // turning until the list has a selection. Tests that read translated texts must come through
    // here first, since before it the controls still carry their designed texts.
    QTRY_VERIFY(form.languageList()->currentIndex() != -1);
}

// The texts of the controls that change with the language, by toolkit name.
using Texts = std::vector<std::pair<const char*, QString>>;

// Reads every control through textOf(), so one table can mix labels, buttons and the group box.
// The raw text is compared, so expected button texts keep their mnemonic mark, as in "&Traducir".
void compareTexts(MainForm& form, const Texts& expected)
{
    for (const auto& [name, text] : expected) {
        auto* w = form.findChild<QWidget*>(name);
        // textOf() answers "?" for a null pointer, so without this check a renamed control would
        // show up as a wrong text instead of by its name.
        QVERIFY2(w, name);
        QCOMPARE(textOf(w), text);
    }
}

// The caller owns the result. A drag event only points at its data, so the data must be kept alive
// until the event has been handled.
QMimeData* urlsOf(const QStringList& files)
{
    auto* mime = new QMimeData;
    QList<QUrl> urls;
    for (const QString& f : files) urls.push_back(QUrl::fromLocalFile(f));
    mime->setUrls(urls);
    return mime;
}

}  // namespace

// Each test builds its own window on the process-wide patch archive, language list and current
// catalogue. The window reads these from its constructor on, so a test that wants another archive
// or system language must load it before it creates the form. Qt Test runs the private slots as
// tests, feeding each one that has a "_data" partner once per row.
class MainFormTest : public QObject {
    Q_OBJECT

private slots:
    // Runs before every test and every data row, so an archive or a chosen catalogue left by one
    // test never reaches the next. It also sets the time zone to UTC, on which the expected dates
    // depend.
    void init() { openTestArchive(); }

    // Looks at the window before it is shown, that is, at what the constructor alone sets up.
    void creation()
    {
        MainForm form(kStamp);
        QCOMPARE(form.windowTitle(), QString("Orvandel - build Sat Jun 30 21:25:49 2018"));
        QCOMPARE(form.size(), QSize(640, 480));
        // Equal limits are what make the window's size fixed.
        QCOMPARE(form.minimumSize(), form.maximumSize());
        QVERIFY(!(form.windowFlags() & Qt::WindowMaximizeButtonHint));
        QVERIFY(!form.windowIcon().isNull());
        QCOMPARE(form.background.size(), QSize(640, 480));
        // Places are relative to the parent, so the four boxes from "checkBoxVoices" on count from
        // the corner of the group box. They must stay in the table: compareLayout() takes the
        // group's right margin from them, here 120 - (8 + 104) = 8. The texts are the designed
        // ones, such as " Rip " with its spaces, which no catalogue has replaced yet. The list's
        // text is null because textOf() knows no combo boxes.
        const ControlLayout controls[] = {
            {"comboBox1", {8, 8, 144, 21}, nullptr},
            {"button1", {440, 412, 184, 26}, "&Translate"},
            {"label1", {440, 360, 184, 16}, "Estimated output size"},
            {"checkBoxCSO", {456, 184, 112, 16}, "Build CSO"},
            {"checkBoxCHD", {456, 208, 112, 16}, "Build CHD"},
            {"checkBoxUMDPad", {456, 160, 112, 16}, "UMD padding"},
            {"groupBoxRip", {448, 232, 120, 120}, " Rip "},
            {"checkBoxVoices", {8, 16, 104, 24}, "Voices"},
            {"checkBoxMusic", {8, 40, 104, 24}, "Music"},
            {"checkBoxSndEff", {8, 64, 104, 24}, "Sound Effects"},
            {"checkBoxMovies", {8, 88, 104, 24}, "Movies"},
            {"labelUpdated", {192, 8, 208, 16}, "Updated:"},
        };
        compareLayout(form, controls);
        // Every option starts unset.
        for (auto* box : form.findChildren<QCheckBox*>()) QVERIFY(!box->isChecked());
        QCOMPARE(form.checkBoxVoices->parentWidget(), form.groupBoxRip);
        QVERIFY(!form.checkBoxUMDPad->isEnabled());
        // The Enter key reaches Translate only through this default flag;
        // cancelledDialogStartsNothing() depends on it.
        QVERIFY(form.translateButton()->isDefault());
        QCOMPARE(form.estimateLabel()->font().family(), QString("Arial"));
        QCOMPARE(form.estimateLabel()->font().pointSize(), 8);
        QCOMPARE(form.labelUpdated->alignment(), Qt::AlignHCenter | Qt::AlignTop);
        // No language is chosen before the first paint.
        QCOMPARE(form.languageList()->currentIndex(), -1);
        QCOMPARE(form.languageList()->count(), 3);
        QCOMPARE(form.languageList()->itemText(0), QString("English"));
        QCOMPARE(form.languageList()->itemText(1), QString::fromUtf8("Español"));
        QCOMPARE(form.languageList()->itemText(2), QString("Testish"));
        QVERIFY(!form.languageList()->isEditable());
    }

    // Each row gives a system language number and what the first paint should make of it: the
    // list's selection, the estimate and the date line.
    void firstShowPicksDefaultLanguage_data()
    {
        QTest::addColumn<int>("systemLanguage");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("estimate");
        QTest::addColumn<QString>("updated");
        QTest::newRow("english system") << 9 << "English"
                                        << "Estimated output size: 1112Mb" << kEnglishUpdated;
        QTest::newRow("spanish system") << 10 << QString::fromUtf8("Español")
                                        << QString::fromUtf8("Tamaño estimado: 1112 MB") << kSpanishUpdated;
        // No catalogue in the test archive answers to 25, so the choice falls back to English.
        QTest::newRow("russian system, no catalogue") << 25 << "English"
                                                      << "Estimated output size: 1112Mb" << kEnglishUpdated;
        // The number matches "id = 99" of the Testish catalogue. Its pattern "tt %d tt" with 1112
        // gives "tt 1112 tt", and as the archive has no texts/tt.bin, there is no date to show.
        QTest::newRow("testish system") << 99 << "Testish"
                                        << "tt 1112 tt"
                                        << "No file";
    }

    void firstShowPicksDefaultLanguage()
    {
        QFETCH(int, systemLanguage);
        // Replaces what init() loaded for language 9; it has to come before the form, which fills
        // its list from the loaded languages.
        openTestArchive(systemLanguage);
        MainForm form(kStamp);
        // Until the first paint the label holds its designed text, without a figure.
        QCOMPARE(form.estimateLabel()->text(), QString("Estimated output size"));
        showAndPaint(form);
        QTEST(form.languageList()->currentText(), "name");
        QTEST(form.estimateLabel()->text(), "estimate");
        QTEST(form.labelUpdated->text(), "updated");
        // The first paint must set the process-wide catalogue as well as the window's own
        // controls; the pointers are compared, so an equal copy would not do.
        QCOMPARE(currentCatalogue(), languages()[std::size_t(defaultLanguage())]);
    }

    // The shipped archive: English on an English system, dated by its own translation table.
    void firstShowWithBuiltInArchive()
    {
        // Swaps the archive that init() opened for the shipped one; the UTC time zone and the
        // cleared catalogue set by init() stay in force.
        openPatchArchive(embeddedPatchArchive());
        loadLanguages(patchArchive(), 9);
        MainForm form(kStamp);
        showAndPaint(form);
        QCOMPARE(form.languageList()->currentText(), QString("English"));
        QCOMPARE(form.estimateLabel()->text(), QString("Estimated output size: 1112Mb"));
        // The expected date is read from the archive itself, so the test holds when the shipped
        // table gets a new date. Both sides then pass through timeText(), which is why the pattern
        // below checks the form of the text separately.
        std::string updated = "Updated: " + MainForm::timeText(patchArchive().get("texts/en.bin")->modification_time());
        QCOMPARE(form.labelUpdated->text().toStdString(), updated);
        QVERIFY(QRegularExpression("^Updated: [A-Z][a-z]{2}, \\d\\d [A-Z][a-z]{2} \\d{4} \\d\\d:\\d\\d:\\d\\d UTC$")
                    .match(form.labelUpdated->text())
                    .hasMatch());
    }

    // Every catalogue of the shipped archive gives each control a text that its box shows
    // whole, in whatever font the window is drawn with: the estimate, the buttons, the group's
    // title, the language names and the date line. No control grows over another or out of the
    // window for it.
    void everyCatalogueFitsTheBoxes()
    {
        openPatchArchive(embeddedPatchArchive());
        loadLanguages(patchArchive(), 9);
        MainForm form(kStamp);
        showAndPaint(form);
        // The same window goes through all the catalogues, so each one also meets the sizes that
        // the one before it left behind.
        for (const IniPtr& catalogue : languages()) {
            form.setLanguage(catalogue);
            const QString acro = QString::fromStdString(catalogue->get("lang/acro"));
            std::vector<std::pair<QWidget*, QString>> texts;
            // The element type is spelled out because the pointers have different classes, from
            // which no common list type could be deduced.
            for (QWidget* control : std::initializer_list<QWidget*>{
                     form.translateButton(), form.estimateLabel(), form.checkBoxCSO, form.checkBoxCHD,
                     form.checkBoxUMDPad, form.groupBoxRip, form.checkBoxVoices, form.checkBoxMusic,
                     form.checkBoxSndEff, form.checkBoxMovies, form.labelUpdated})
                texts.emplace_back(control, textOf(control));
            // Every name is measured against the closed list's text field, not just the selected
            // one, since any of them may be chosen.
            for (int i = 0; i < form.languageList()->count(); ++i)
                texts.emplace_back(form.languageList(), form.languageList()->itemText(i));
            for (const auto& [control, text] : texts) {
                TextRoom r = textRoom(control, text);
                QVERIFY2(r.needed <= r.room, qPrintable(QString("%1, %2: \"%3\" needs %4 pixels, the box has %5")
                                                            .arg(acro, control->objectName(), text)
                                                            .arg(r.needed)
                                                            .arg(r.room)));
            }
            verifyNoOverlap(form);
            // The window offers a text as a tool tip when its box cannot show it whole, so any tip
            // here means that a shipped text was cut.
            for (QWidget* control : form.findChildren<QWidget*>())
                QVERIFY2(control->toolTip().isEmpty(), qPrintable(control->objectName() + " has a tool tip"));
        }
        // The measure sees a cut text.
        TextRoom longText = textRoom(form.checkBoxSndEff, "Sound &effects of a length that no box shows whole");
        QVERIFY(longText.needed > longText.room);
    }

    // The figures start from 1112 for a plain image or 905 for a compressed one, and each ripped
    // part takes its share off. The share depends on the format: voices take 625 off the plain
    // image but 588 off a compressed one.
    void estimate_data()
    {
        QTest::addColumn<QStringList>("ticks");
        QTest::addColumn<int>("megabytes");
        QTest::newRow("nothing") << QStringList{} << 1112;
        QTest::newRow("CSO") << QStringList{"checkBoxCSO"} << 905;
        // The CHD counts as much as the CSO, and both together twice.
        QTest::newRow("CHD") << QStringList{"checkBoxCHD"} << 905;
        // Two compressed images are written, so the total is 2 * 905 = 1810.
        QTest::newRow("CHD, CSO") << QStringList{"checkBoxCHD", "checkBoxCSO"} << 2 * 905;
        QTest::newRow("voices, CHD") << QStringList{"checkBoxVoices", "checkBoxCHD"} << 905 - 588;
        QTest::newRow("voices: 625 less") << QStringList{"checkBoxVoices"} << 1112 - 625;
        QTest::newRow("voices, CSO") << QStringList{"checkBoxVoices", "checkBoxCSO"} << 905 - 588;
        QTest::newRow("music") << QStringList{"checkBoxMusic"} << 1112 - 88;
        QTest::newRow("sound effects, CSO") << QStringList{"checkBoxSndEff", "checkBoxCSO"} << 905 - 9;
        QTest::newRow("movies") << QStringList{"checkBoxMovies"} << 1112 - 187;
        // With 625, 88 and 187 taken off, 1112 comes down to 212. The expected 197 thus leaves 15
        // for the sound effects, against 9 in the CSO row above.
        QTest::newRow("all four") << QStringList{"checkBoxVoices", "checkBoxMusic", "checkBoxSndEff", "checkBoxMovies"}
                                  << 197;
        QTest::newRow("all four, CSO") << QStringList{"checkBoxVoices", "checkBoxMusic", "checkBoxSndEff",
                                                      "checkBoxMovies", "checkBoxCSO"}
                                       << 49;
    }

    // Each click changes the estimate at once.
    void estimate()
    {
        QFETCH(QStringList, ticks);
        QFETCH(int, megabytes);
        MainForm form(kStamp);
        showAndPaint(form);
        for (const QString& name : ticks) {
            auto* box = form.findChild<QCheckBox*>(name);
            QVERIFY(box);
            // A click without a position would go to the middle of the box, which may lie beyond a
            // short text where a check box does not react. Six pixels from the left edge hits the
            // indicator.
            QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(6, box->height() / 2));
            QVERIFY(box->isChecked());
        }
        QCOMPARE(form.estimateLabel()->text(), QString("Estimated output size: %1Mb").arg(megabytes));
        // Unticking everything again gives the first figure back.
        for (const QString& name : ticks) form.findChild<QCheckBox*>(name)->click();
        QCOMPARE(form.estimateLabel()->text(), QString("Estimated output size: 1112Mb"));
    }

    void umdPaddingCannotBeTicked()
    {
        MainForm form(kStamp);
        showAndPaint(form);
        // The mouse and the Space key are both sent straight to the box. The first paint has
        // applied a language by now, so this also shows that setting the texts does not enable it.
        QTest::mouseClick(form.checkBoxUMDPad, Qt::LeftButton, {}, QPoint(6, 8));
        QTest::keyClick(form.checkBoxUMDPad, Qt::Key_Space);
        QVERIFY(!form.checkBoxUMDPad->isChecked());
        QVERIFY(!form.checkBoxUMDPad->isEnabled());
    }

    void switchingLanguageChangesEveryText()
    {
        MainForm form(kStamp);
        showAndPaint(form);
        // The English places are taken from the shown window, not from the design, because the
        // font in use may already have widened them.
        const QRect englishBox = form.checkBoxSndEff->geometry();
        const QRect englishGroup = form.groupBoxRip->geometry();
        // Ticked before any switch, so that each language must show 905: a switch has to keep the
        // options and work the estimate out again.
        form.checkBoxCSO->click();
        // languageIndex() gives a position in languages(), which is used here as a position in the
        // drop-down list; the two must keep the same order.
        form.languageList()->setCurrentIndex(languageIndex("es"));
        compareTexts(form, {
                               {"button1", "&Traducir"},
                               {"checkBoxCSO", "Crear CSO"},
                               {"checkBoxCHD", "Crear CHD"},
                               {"checkBoxUMDPad", "Relleno UMD"},
                               {"groupBoxRip", "Quitar"},
                               {"checkBoxVoices", "Voces"},
                               {"checkBoxMusic", QString::fromUtf8("Música")},
                               {"checkBoxSndEff", "Efectos"},
                               {"checkBoxMovies", QString::fromUtf8("Vídeos")},
                               {"label1", QString::fromUtf8("Tamaño estimado: 905 MB")},
                               {"labelUpdated", kSpanishUpdated},
                           });
        QCOMPARE(currentCatalogue()->get("lang/acro"), std::string("es"));

        // A language without a translation table: "No file", and every other text changes;
        // the texts its catalogue lacks show their keys.
        form.languageList()->setCurrentIndex(languageIndex("tt"));
        compareTexts(form, {
                               {"button1", "T&ranslate-tt"},
                               {"checkBoxCSO", "CSO-tt"},
                               {"checkBoxCHD", "app/build_chd"},
                               {"checkBoxUMDPad", "Pad-tt"},
                               {"groupBoxRip", "Rip-tt"},
                               {"checkBoxVoices", "Voices-tt"},
                               {"checkBoxMusic", "Music-tt"},
                               {"checkBoxSndEff", "Sound &effects of a length that no box shows whole"},
                               {"checkBoxMovies", "app/rip_movies"},
                               {"label1", "tt 905 tt"},
                               {"labelUpdated", "No file"},
                           });
        // A text too long for its box is offered whole as a tool tip. The box grew, with its
        // group, as far as the column of the Translate button, and no further.
        QCOMPARE(form.checkBoxSndEff->toolTip(), QString("Sound effects of a length that no box shows whole"));
        QCOMPARE(form.checkBoxVoices->toolTip(), QString());
        // Both are children of the window, so their right edges compare directly. By design the
        // button's column ends at 440 + 184 = 624 and the group at 448 + 120 = 568, which gives
        // the group 56 pixels to grow.
        QCOMPARE(form.groupBoxRip->geometry().right(), form.translateButton()->geometry().right());
        // The margin on the right must equal the one on the left, as designed: 8 + 104 + 8 = 120.
        // The 1 is added because QRect::right() is the last pixel inside the rectangle, not the
        // edge after it.
        QCOMPARE(form.checkBoxSndEff->geometry().right() + 1 + englishBox.left(), form.groupBoxRip->width());
        verifyNoOverlap(form);

        form.languageList()->setCurrentIndex(languageIndex("en"));
        compareTexts(form, {
                               {"button1", "&Translate"},
                               {"checkBoxCSO", "Build CSO"},
                               {"checkBoxUMDPad", "UMD Padding"},
                               {"groupBoxRip", "Rip"},
                               {"checkBoxVoices", "Voices"},
                               {"checkBoxMusic", "Music"},
                               {"checkBoxSndEff", "Sound Effects"},
                               {"checkBoxMovies", "Movies"},
                               {"label1", "Estimated output size: 905Mb"},
                               {"labelUpdated", kEnglishUpdated},
                           });
        // Shorter texts give the room back.
        QCOMPARE(form.checkBoxSndEff->geometry(), englishBox);
        QCOMPARE(form.groupBoxRip->geometry(), englishGroup);
    }

    // Times are milliseconds since the start of 1970 in UTC.
    void timeText_data()
    {
        QTest::addColumn<qint64>("time");
        QTest::addColumn<QString>("text");
        QTest::newRow("epoch") << qint64(0) << "Thu, 01 Jan 1970 00:00:00 UTC";
        // The time ends in 999 milliseconds, which must be cut off and not rounded up to second
        // 50.
        QTest::newRow("milliseconds drop") << qint64(1530393949999) << "Sat, 30 Jun 2018 21:25:49 UTC";
        // One millisecond before 1970 belongs to the second before it. Division that rounds
        // towards zero would give 00:00:00 on 1 January instead.
        QTest::newRow("before 1970") << qint64(-1) << "Wed, 31 Dec 1969 23:59:59 UTC";
        QTest::newRow("leap day") << qint64(1709190490000) << "Thu, 29 Feb 2024 07:08:10 UTC";
        // The marker for an invalid time needs its own text; it must not be turned into a date.
        QTest::newRow("invalid") << qint64(kInvalidTime) << "Invalid Date";
    }

    void timeText()
    {
        QFETCH(qint64, time);
        QTEST(QString::fromStdString(MainForm::timeText(time)), "text");
    }

    // Cancelling the file dialog starts nothing; Enter presses Translate.
    void cancelledDialogStartsNothing()
    {
        // Declared before the form and so destroyed after it: a box raised while the window is
        // being torn down is still recorded, not shown.
        BoxRecorder boxes;
        MainForm form(kStamp);
        int asked = 0;
        bool parentIsForm = true;
        form.setFileChooser([&](QWidget* parent) {
            ++asked;
            // The result is gathered in a flag because QVERIFY leaves its function with a bare
            // return, which a lambda that returns a string cannot contain.
            parentIsForm = parentIsForm && parent == &form;
            // An empty path is how a chooser says that the user cancelled.
            return std::string();
        });
        showAndPaint(form);
        QTest::mouseClick(form.translateButton(), Qt::LeftButton);
        QCOMPARE(asked, 1);
        // The key goes to the window, not to the button, so it takes the default button to act on
        // it. The second call also shows that the first cancel left the window ready for another
        // try.
        QTest::keyClick(&form, Qt::Key_Return);
        QCOMPARE(asked, 2);
        QVERIFY(parentIsForm);
        QVERIFY(!form.busy());
        QVERIFY(!form.findChild<Progress*>());
        QCOMPARE(int(boxes.boxes.size()), 0);
    }

    // A failure that escapes a handler is a "Fatal Error": its box, and the program's loop ends
    // with status 1; the window stays usable until then and starts nothing.
    void failingHandlerIsAFatalError()
    {
        BoxRecorder boxes;
        MainForm form(kStamp);
        // The return type is written out because the body has no return statement; without it the
        // lambda would return void and not fit the chooser.
        form.setFileChooser([](QWidget*) -> std::string { fail("The file dialog could not open"); });
        showAndPaint(form);
        // The program's loop, which the failure ends (and which, unlike a loop of the test's own,
        // leaves the next loops free to run); -1 if nothing ends it.
        QTimer::singleShot(0, &form, [&] { QTest::mouseClick(form.translateButton(), Qt::LeftButton); });
        // A watchdog: if the failure does not end the loop, this does after ten seconds, and the
        // test fails instead of hanging.
        QTimer stuck;
        stuck.setSingleShot(true);
        connect(&stuck, &QTimer::timeout, [] { QCoreApplication::exit(-1); });
        stuck.start(10000);
        // The click has to come from inside the loop, hence the zero timer above: exec() blocks,
        // and an exit() called before it starts has no effect.
        QCOMPARE(QCoreApplication::exec(), 1);
        QCOMPARE(int(boxes.boxes.size()), 1);
        QCOMPARE(boxes.boxes[0].icon, QMessageBox::Critical);
        QCOMPARE(boxes.boxes[0].caption, std::string("Fatal Error"));
        QCOMPARE(boxes.boxes[0].text, std::string("The file dialog could not open"));
        QVERIFY(!form.busy());
    }

    void fileFilter()
    {
        // This is Qt's filter syntax: ";;" parts the entries, and the patterns stand in the
        // parentheses.
        QCOMPARE(MainForm::fileFilter(), QString("ISO files (*.iso *.cso *.zso *.dax *.chd);;All files (*)"));
    }

    void dragAcceptsOneImage()
    {
        // The files hold a single byte, so a drag is judged by name and existence, not by content.
        // The upper-case GAME.CSO shows that the extension's case does not matter, and missing.iso
        // that the file must exist.
        TempDir dir;
        writeWholeFile(dir.file("game.iso"), toBytes("x"));
        writeWholeFile(dir.file("GAME.CSO"), toBytes("x"));
        writeWholeFile(dir.file("game.zso"), toBytes("x"));
        writeWholeFile(dir.file("game.dax"), toBytes("x"));
        writeWholeFile(dir.file("notes.txt"), toBytes("x"));
        MainForm form(kStamp);
        QVERIFY(form.acceptDrops());
        struct Case {
            QStringList files;
            bool accepted;
        } cases[] = {
            {{QString::fromStdString(dir.file("game.iso"))}, true},
            {{QString::fromStdString(dir.file("GAME.CSO"))}, true},
            {{QString::fromStdString(dir.file("game.zso"))}, true},
            {{QString::fromStdString(dir.file("game.dax"))}, true},
            {{QString::fromStdString(dir.file("notes.txt"))}, false},
            {{QString::fromStdString(dir.file("missing.iso"))}, false},
            {{QString::fromStdString(dir.file("game.iso")), QString::fromStdString(dir.file("GAME.CSO"))}, false},
            // The one image among other files is the one meant.
            {{QString::fromStdString(dir.file("notes.txt")), QString::fromStdString(dir.file("game.dax"))}, true},
        };
        for (const Case& c : cases) {
            std::unique_ptr<QMimeData> mime(urlsOf(c.files));
            QDragEnterEvent enter(QPoint(320, 240), Qt::CopyAction, mime.get(), Qt::LeftButton, Qt::NoModifier);
            // sendEvent() calls the handler before it returns, so the answer can be read from the
            // event on the next line.
            QCoreApplication::sendEvent(&form, &enter);
            QVERIFY2(enter.isAccepted() == c.accepted, qPrintable(c.files.join(", ")));
        }
    }

    // A dropped image is translated without the dialog; here it is no game image at all, so
    // the build ends with its error box and leaves nothing behind.
    void dropTranslates()
    {
        TempDir dir;
        std::string image = dir.file("not a game.iso");
        writeWholeFile(image, Bytes(4096, 0));
        BoxRecorder boxes;
        MainForm form(kStamp);
        // Sends the outputs to the temporary directory, where the listing at the end can count
        // them.
        form.setProgramDirectory(dir.path().string());
        form.setFileChooser([](QWidget*) -> std::string {
            // qFail() is called directly because the QFAIL macro ends in a bare return, which does
            // not compile in a function that returns a string.
            QTest::qFail("the dialog was opened", __FILE__, __LINE__);
            return {};
        });
        showAndPaint(form);
        QVERIFY(dropOnto(form, {QString::fromStdString(image)}));
        // The drop only starts the build, so the test keeps the event loop turning until the box
        // arrives.
        QTRY_COMPARE(int(boxes.boxes.size()), 1);
        QCOMPARE(boxes.boxes[0].icon, QMessageBox::Critical);
        QCOMPARE(boxes.boxes[0].caption, std::string("error!"));
        QVERIFY(!boxes.boxes[0].text.empty());
        // The box may be recorded before the build has wound up. The directory is read only after
        // that, or a file still to be removed could be counted.
        QTRY_VERIFY(!form.busy());
        // Nothing but the image is left in the output directory.
        int files = 0;
        for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
            ++files;
            QCOMPARE(entry.path().filename().string(), std::string("not a game.iso"));
        }
        // The loop alone would also pass on an empty directory; the count shows that the image
        // itself was kept.
        QCOMPARE(files, 1);
    }

    // The outputs go to the program directory while it can be written, beside the image
    // otherwise.
    void outputDirectory()
    {
        TempDir dir;
        MainForm form(kStamp);
        form.setProgramDirectory(dir.path().string());
        // The image does not exist and need not: only its path is used.
        QCOMPARE(form.outputDirectoryFor("/games/psp/game.iso"), dir.path().string());
        form.setProgramDirectory("/nonexistent/quill/bin");
        QCOMPARE(form.outputDirectoryFor("/games/psp/game.iso"), std::string("/games/psp"));
        // A bare file name has no directory part, so the current directory stands in, as a full
        // path.
        QCOMPARE(form.outputDirectoryFor("game.iso"), std::filesystem::current_path().string());
        // /proc/self cannot hold new files, even for the superuser.
        form.setProgramDirectory("/proc/self");
        QCOMPARE(form.outputDirectoryFor("/games/psp/game.cso"), std::string("/games/psp"));
    }

    // A build takes the ticked options; its overrides come from the program directory, also
    // when its outputs go beside the image.
    void buildOptionsAndPlaces()
    {
        // The build is only created, never started, so its options can be checked without a real
        // image.
        TempDir dir;
        MainForm form(kStamp);
        form.checkBoxCSO->setChecked(true);
        form.checkBoxCHD->setChecked(true);
        form.checkBoxMusic->setChecked(true);
        struct Case {
            std::string programDirectory;
            std::string outputDirectory;
        };
        // In the first case the program directory can be written and serves for both. In the
        // second it cannot, so the outputs move to /games/psp while the overrides stay with
        // /proc/self.
        const Case cases[] = {{dir.path().string(), dir.path().string()}, {"/proc/self", "/games/psp"}};
        for (const Case& c : cases) {
            form.setProgramDirectory(c.programDirectory);
            std::unique_ptr<BuildRip> build = form.buildFor("/games/psp/game.iso");
            // The reference points into the build, so it must not be used after the build is
            // destroyed at the end of the round.
            const BuildOptions& o = build->options();
            QCOMPARE(o.inputPath, std::string("/games/psp/game.iso"));
            QCOMPARE(o.outputDirectory, c.outputDirectory);
            QCOMPARE(o.overrideDirectory, c.programDirectory);
            QVERIFY(o.buildCso && o.buildChd && o.ripMusic);
            QVERIFY(!o.ripVoices && !o.ripSoundEffects && !o.ripMovies);
        }
    }

    // A catalogue without a name, or an archive without the background, cannot make a window.
    void brokenArchive()
    {
        // The archive made from this holds one file, so it has no background picture, and the
        // catalogue has neither a "lang/acro" nor any window texts.
        Bytes catalogue = toBytes("[lang]\nid=9\nname=English\n");
        openPatchArchive(
            LocalRecord{.name = "locale/en.txt", .data = catalogue, .uncompressedSize = std::uint32_t(catalogue.size())}
                .bytes());
        // Loading must succeed even so: only the window's constructor is expected to throw, and an
        // error from here would fail the test.
        loadLanguages(patchArchive(), 9);
        QVERIFY_THROWS_EXCEPTION(Error, MainForm form(kStamp));
    }
};

// Supplies main() with a QApplication, which must exist before any widget is made. The .moc file
// is included below because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(MainFormTest)
#include "main-form-test.moc"
