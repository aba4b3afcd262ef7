// The whole road of a translation through the real windows and the real build, on the sample
// disc: Translate, the file chosen in the dialog, the progress window, the success box and the
// outputs; the same for a program whose directory cannot be written; and Cancel.
#include <QCheckBox>
#include <QComboBox>
#include <QDropEvent>
#include <QLabel>
#include <QMimeData>
#include <QPushButton>
#include <QTimer>
#include <QUrl>
#include <QtTest>

#include <filesystem>

#include "GuiTestUtil.h"
#include "RunCommand.h"
#include "TestUtil.h"
#include "gui/MainForm.h"
#include "gui/Progress.h"
#include "sfs/sfs_iso/Iso.h"
#include "translation/EmbeddedArchive.h"

using namespace quill;
using namespace quill::gui;
using namespace quill::test;

namespace {

constexpr const char* kStamp = "Sat Jun 30 21:25:49 2018";

std::vector<std::string> filesIn(const std::filesystem::path& dir)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

std::string discId(const std::string& image)
{
    Iso iso(image);
    Bytes id = iso.get("UMD_DATA.BIN")->read_all();
    return std::string(id.begin(), id.begin() + std::min<std::size_t>(10, id.size()));
}

// A main window whose program directory is a fresh folder and whose file dialog picks `disc`,
// counting how often it was asked; message boxes are recorded.
struct ChoosingWindow {
    explicit ChoosingWindow(const std::string& disc)
    {
        form.setProgramDirectory(program.path().string());
        form.setFileChooser([this, disc](QWidget*) {
            ++asked;
            return disc;
        });
    }

    TempDir program;
    BoxRecorder boxes;
    MainForm form{kStamp};
    int asked = 0;
};

}  // namespace

class TranslateTest : public QObject {
    Q_OBJECT

    TempDir work_;
    std::string disc_;

private slots:
    void initTestCase()
    {
        disc_ = work_.file("sample.iso");
        CommandResult made = runCommand(std::string("'") + QUILL_MAKE_SAMPLE_DISC + "' '" + disc_ + "'");
        QVERIFY2(made.status == 0, made.out.c_str());
        openPatchArchive(embeddedPatchArchive());
        loadLanguages(patchArchive(), 9);
    }

    void wholeTranslation()
    {
        ChoosingWindow window(disc_);
        auto& [program, boxes, form, asked] = window;
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        QTRY_COMPARE(form.estimateLabel()->text(), QString("Estimated output size: 1112Mb"));
        form.checkBoxCSO->click();
        form.checkBoxVoices->click();

        // What the progress window shows when the success box comes.
        QString title, description;
        bool modalWhileBox = false;
        boxes.onBox = [&] {
            auto* progress = form.findChild<Progress*>();
            QVERIFY(progress);
            title = progress->titleLabel->text();
            description = progress->descriptionLabel->text();
            modalWhileBox = progress->isVisible() && progress->isModal();
        };
        QTest::mouseClick(form.translateButton(), Qt::LeftButton);

        QCOMPARE(asked, 1);
        QCOMPARE(int(boxes.boxes.size()), 1);
        QCOMPARE(boxes.boxes[0].text, std::string("game translated successfully to english!"));
        QCOMPARE(boxes.boxes[0].icon, QMessageBox::Information);
        QCOMPARE(boxes.boxes[0].caption, std::string("finished!"));
        QVERIFY(modalWhileBox);
        QCOMPARE(title, QString::fromStdString(currentText("patch/writting_cso")));
        QCOMPARE(description, QString("quill_trans.cso"));
        QVERIFY(!form.busy());
        QVERIFY(!form.findChild<Progress*>());

        // Both outputs, nothing else, and both readable images of the same game.
        QCOMPARE(filesIn(program.path()), (std::vector<std::string>{"quill_trans.cso", "quill_trans.iso"}));
        std::string iso = program.file("quill_trans.iso");
        std::string cso = program.file("quill_trans.cso");
        QCOMPARE(discId(iso), discId(disc_));
        QCOMPARE(discId(cso), discId(disc_));
        Bytes patched = Iso(iso).get("PSP_GAME/SYSDIR/BOOT.BIN")->read_all();
        QVERIFY(patched != Iso(disc_).get("PSP_GAME/SYSDIR/BOOT.BIN")->read_all());
        QVERIFY(patched == Iso(cso).get("PSP_GAME/SYSDIR/BOOT.BIN")->read_all());
        // A peer reads the image too.
        CommandResult listed = runCommand("isoinfo -f -i '" + iso + "'");
        QCOMPARE(listed.status, 0);
        QVERIFY(listed.out.find("/UMD_DATA.BIN") != std::string::npos);
    }

    // "Build CHD" ticked in the window: the CHD beside the ISO, an image of the same translated
    // game, which chdman accepts.
    void chdTicked()
    {
        ChoosingWindow window(disc_);
        auto& [program, boxes, form, asked] = window;
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        QTRY_VERIFY(form.languageList()->currentIndex() != -1);
        QTest::mouseClick(form.checkBoxCHD, Qt::LeftButton, {}, QPoint(6, form.checkBoxCHD->height() / 2));
        QVERIFY(form.checkBoxCHD->isChecked());
        QTest::mouseClick(form.translateButton(), Qt::LeftButton);

        QTRY_COMPARE_WITH_TIMEOUT(int(boxes.boxes.size()), 1, 120000);
        QCOMPARE(boxes.boxes[0].caption, std::string("finished!"));
        QTRY_VERIFY(!form.busy());
        QCOMPARE(filesIn(program.path()), (std::vector<std::string>{"quill_trans.chd", "quill_trans.iso"}));
        const std::string iso = program.file("quill_trans.iso"), chd = program.file("quill_trans.chd");
        QVERIFY(Iso(iso).get("PSP_GAME/SYSDIR/BOOT.BIN")->read_all() ==
                Iso(chd).get("PSP_GAME/SYSDIR/BOOT.BIN")->read_all());
        CommandResult verified = runCommand("chdman verify -i '" + chd + "' 2>&1");
        QVERIFY2(verified.status == 0, verified.out.c_str());
    }

    // An installed program cannot write beside itself: the image goes beside the disc, and
    // the success box says where. The disc is dropped onto the window this time.
    void installedProgram()
    {
        TempDir games;
        std::string disc = games.file("my game.iso");
        std::filesystem::copy_file(disc_, disc);
        BoxRecorder boxes;
        MainForm form(kStamp);
        form.setProgramDirectory("/proc/self");
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        QTRY_VERIFY(form.languageList()->currentIndex() != -1);

        QVERIFY(dropOnto(form, {QString::fromStdString(disc)}));
        QTRY_COMPARE_WITH_TIMEOUT(int(boxes.boxes.size()), 1, 120000);
        QCOMPARE(boxes.boxes[0].caption, std::string("finished!"));
        QCOMPARE(boxes.boxes[0].text,
                 "game translated successfully to english!\n\nThe translated image is in " + games.path().string());
        QTRY_VERIFY(!form.busy());
        QCOMPARE(filesIn(games.path()), (std::vector<std::string>{"my game.iso", "quill_trans.iso"}));
        QCOMPARE(discId(games.file("quill_trans.iso")), discId(disc_));
    }

    // Cancel stops the build: the window says it is stopping, no second build starts meanwhile,
    // and when the build has ended the window closes without a box and no output is left.
    void cancel()
    {
        ChoosingWindow window(disc_);
        auto& [program, boxes, form, asked] = window;
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        QTRY_VERIFY(form.languageList()->currentIndex() != -1);

        bool checked = false;
        QTimer::singleShot(0, &form, [&] {
            auto* progress = form.findChild<Progress*>();
            QVERIFY(progress);
            QVERIFY(form.busy());
            QTest::mouseClick(progress->cancelButton, Qt::LeftButton);
            QCOMPARE(progress->cancelButton->text(), QString("Cancelling..."));
            QVERIFY(!progress->cancelButton->isEnabled());
            // Neither the button, nor Enter, nor a drop starts another build meanwhile.
            QVERIFY(!form.translate(disc_));
            QTest::mouseClick(form.translateButton(), Qt::LeftButton);
            QCOMPARE(asked, 1);
            checked = true;
        });
        QTest::mouseClick(form.translateButton(), Qt::LeftButton);

        QVERIFY(checked);
        QCOMPARE(int(boxes.boxes.size()), 0);
        QVERIFY(!form.busy());
        QCOMPARE(filesIn(program.path()), std::vector<std::string>{});

        // The window is usable again: the next build runs to its end.
        QTest::mouseClick(form.translateButton(), Qt::LeftButton);
        QCOMPARE(asked, 2);
        QCOMPARE(int(boxes.boxes.size()), 1);
        QCOMPARE(boxes.boxes[0].caption, std::string("finished!"));
        QCOMPARE(filesIn(program.path()), std::vector<std::string>{"quill_trans.iso"});
    }
};

QTEST_MAIN(TranslateTest)
#include "translate-test.moc"
