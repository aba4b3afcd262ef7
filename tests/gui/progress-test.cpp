// The progress window: its controls, the scaling and throttling of the bar, the boxes that end
// an action, and Cancel, driven by small actions on worker threads of their own.
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QtTest>

#include <atomic>
#include <functional>
#include <future>
#include <thread>

#include "GuiTestUtil.h"
#include "catalogue/Languages.h"
#include "gui/Progress.h"
#include "translation/BuildRip.h"
#include "translation/EmbeddedArchive.h"

using namespace quill;
using namespace quill::gui;
using namespace quill::test;

namespace {

// An action whose worker runs `body`; the worker ends when `body` returns.
class FakeAction : public IProgressAction {
public:
    using Body = std::function<void(IProgress& progress, FakeAction& self)>;
    explicit FakeAction(Body body) : body_(std::move(body)) {}
    ~FakeAction() override
    {
        if (worker_.joinable()) worker_.join();
    }

    void start(IProgress& progress) override
    {
        worker_ = std::thread([this, &progress] { body_(progress, *this); });
    }
    void cancel() override { cancelled = true; }

    std::atomic<bool> cancelled{false};

private:
    Body body_;
    std::thread worker_;
};

// An action that reports on the calling thread, inside start(), before the window is shown.
class EagerAction : public IProgressAction {
public:
    void start(IProgress& progress) override
    {
        progress.setTitle("at once");
        progress.finished(nullptr);
    }
    void cancel() override {}
};

std::exception_ptr failure(const std::string& message)
{
    return std::make_exception_ptr(Error(message));
}

}  // namespace

class ProgressTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { openTestArchive(); }
    void init() { setCurrentCatalogue(languages()[std::size_t(languageIndex("en"))]); }

    void controls()
    {
        Progress p;
        QCOMPARE(p.windowTitle(), QString("Progress"));
        QCOMPARE(p.size(), QSize(384, 176));
        QVERIFY(p.windowFlags() & Qt::FramelessWindowHint);
        const ControlLayout controls[] = {
            {"progressBar", {24, 104, 336, 24}, nullptr},
            {"label2", {24, 8, 336, 24}, ""},
            {"label3", {24, 80, 336, 16}, "0/0"},
            {"buttonCancel", {128, 136, 136, 24}, "&Cancel"},
            {"label7", {24, 40, 336, 32}, ""},
        };
        compareLayout(p, controls);
        QCOMPARE(p.counterLabel->alignment(), Qt::AlignCenter);
    }

    void cancelWithoutCatalogueText()
    {
        setCurrentCatalogue(std::make_shared<Ini>());
        Progress p;
        QCOMPARE(p.cancelButton->text(), QString("app/cancel"));
    }

    void setProgress_data()
    {
        QTest::addColumn<qint64>("current");
        QTest::addColumn<qint64>("total");
        QTest::addColumn<QString>("counter");
        QTest::addColumn<int>("barMax");
        QTest::addColumn<int>("barValue");
        QTest::newRow("half") << qint64(5) << qint64(10) << "5/10" << 10 << 5;
        QTest::newRow("scaled twice") << qint64(123456) << qint64(1000000) << "1234/10000" << 10000 << 1234;
        QTest::newRow("largest unscaled") << qint64(65535) << qint64(65535) << "65535/65535" << 65535 << 65535;
        QTest::newRow("scaled once") << qint64(65536) << qint64(65536) << "6553/6553" << 6553 << 6553;
        QTest::newRow("gigabytes") << qint64(3000000000) << qint64(6000000000) << "30000/60000" << 60000 << 30000;
        QTest::newRow("nothing yet") << qint64(0) << qint64(0) << "0/0" << 0 << 0;
    }

    void setProgress()
    {
        QFETCH(qint64, current);
        QFETCH(qint64, total);
        Progress p;
        p.setProgress(current, total, 1);
        QTEST(p.counterLabel->text(), "counter");
        QCOMPARE(p.progressBar->minimum(), 0);
        QTEST(p.progressBar->maximum(), "barMax");
        QTEST(p.progressBar->value(), "barValue");
    }

    // Only every step-th call changes the display, counting every call since the window was
    // made, whatever its step.
    void throttling()
    {
        Progress p;
        for (int i = 0; i < 11; ++i) p.setProgress(100 + i, 1000, 11);
        QCOMPARE(p.counterLabel->text(), QString("100/1000"));
        p.setProgress(111, 1000, 11);  // the twelfth call: 11 is a multiple of 11
        QCOMPARE(p.counterLabel->text(), QString("111/1000"));
        p.setProgress(5, 10, 1);  // call 12: step 1 always shows
        QCOMPARE(p.counterLabel->text(), QString("5/10"));
        p.setProgress(6, 10, 2);  // call 13: odd, not shown
        QCOMPARE(p.counterLabel->text(), QString("5/10"));
        p.setProgress(7, 10, 2);  // call 14
        QCOMPARE(p.counterLabel->text(), QString("7/10"));
        // A step below 1 cannot divide the count; it shows every call.
        p.setProgress(8, 10, 0);
        QCOMPARE(p.counterLabel->text(), QString("8/10"));
        p.setProgress(9, 10, -3);
        QCOMPARE(p.counterLabel->text(), QString("9/10"));
    }

    void texts()
    {
        Progress p;
        p.setTitle("Writting data...");
        p.setDescription("/PSP_GAME/SYSDIR/BOOT.BIN");
        QCOMPARE(p.titleLabel->text(), QString("Writting data..."));
        QCOMPARE(p.descriptionLabel->text(), QString("/PSP_GAME/SYSDIR/BOOT.BIN"));
        p.setTitle("Écrire");
        QCOMPARE(p.titleLabel->text(), QString::fromUtf8("Écrire"));
    }

    // Every catalogue of the shipped archive gives the title line and the Cancel button texts
    // that their fixed boxes show whole.
    void everyCatalogueFitsTheBoxes()
    {
        openPatchArchive(embeddedPatchArchive());
        loadLanguages(patchArchive(), 9);
        for (const IniPtr& catalogue : languages()) {
            setCurrentCatalogue(catalogue);
            Progress p;
            std::vector<std::pair<QWidget*, std::string>> texts{{p.cancelButton, "app/cancel"},
                                                                {p.cancelButton, "app/cancelling"}};
            for (const char* key : {"patch/initializing", "patch/reading_structure", "patch/creating_structure",
                                    "patch/iso_info", "patch/writting_data", "patch/writting_cso"})
                texts.emplace_back(p.titleLabel, key);
            for (const auto& [control, key] : texts) {
                const QString text = QString::fromStdString(currentText(key));
                TextRoom r = textRoom(control, text);
                QVERIFY2(r.needed <= r.room, qPrintable(QString("%1, %2: \"%3\" needs %4 pixels, the box has %5")
                                                            .arg(QString::fromStdString(catalogue->get("lang/acro")),
                                                                 QString::fromStdString(key), text)
                                                            .arg(r.needed)
                                                            .arg(r.room)));
            }
        }
        openTestArchive();
    }

    // The worker's calls take effect on the interface thread, in order, and the worker waits
    // for each: what it reads back right after a call is what it asked for.
    void workerCallsAreSynchronous()
    {
        BoxRecorder boxes;
        Progress p;
        std::vector<QString> seen;
        FakeAction action([&](IProgress& progress, FakeAction&) {
            for (int i = 0; i < 50; ++i) {
                progress.setTitle("title " + std::to_string(i));
                progress.setProgress(i, 49, 1);
                seen.push_back(p.titleLabel->text() + " " + p.counterLabel->text());
            }
            progress.finished(nullptr);
        });
        p.run(action);
        QCOMPARE(int(seen.size()), 50);
        for (int i = 0; i < 50; ++i) QCOMPARE(seen[std::size_t(i)], QString("title %1 %1/49").arg(i));
        QVERIFY(p.isHidden());
        QVERIFY(p.hasFinished());
    }

    void finishedBoxes_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<bool>("fails");
        QTest::addColumn<int>("icon");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<QString>("text");
        QTest::newRow("success") << "en" << false << int(QMessageBox::Information) << "finished!"
                                 << "game translated successfully to english!";
        QTest::newRow("failure") << "en" << true << int(QMessageBox::Critical) << "error!"
                                 << "Invalid game: ULKV-00000";
        QTest::newRow("éxito") << "es" << false << int(QMessageBox::Information) << QString::fromUtf8("¡Terminado!")
                               << QString::fromUtf8("¡El juego se ha traducido al español con éxito!");
        QTest::newRow("fallo") << "es" << true << int(QMessageBox::Critical) << QString::fromUtf8("¡Error!")
                               << "Invalid game: ULKV-00000";
    }

    void finishedBoxes()
    {
        QFETCH(QString, language);
        QFETCH(bool, fails);
        setCurrentCatalogue(languages()[std::size_t(languageIndex(language.toStdString()))]);
        BoxRecorder boxes;
        Progress p;
        FakeAction action([fails](IProgress& progress, FakeAction&) {
            progress.setTitle("working");
            progress.finished(fails ? failure("Invalid game: ULKV-00000") : nullptr);
        });
        p.run(action);
        QCOMPARE(int(boxes.boxes.size()), 1);
        QTEST(int(boxes.boxes[0].icon), "icon");
        QTEST(QString::fromStdString(boxes.boxes[0].caption), "caption");
        QTEST(QString::fromStdString(boxes.boxes[0].text), "text");
        QVERIFY(p.isHidden());
    }

    void successSaysWhereWhenElsewhere()
    {
        BoxRecorder boxes;
        Progress p;
        p.setOutputDirectory("/home/player/games");
        FakeAction action([](IProgress& progress, FakeAction&) { progress.finished(nullptr); });
        p.run(action);
        QCOMPARE(int(boxes.boxes.size()), 1);
        QCOMPARE(
            boxes.boxes[0].text,
            std::string("game translated successfully to english!\n\nThe translated image is in /home/player/games"));
    }

    // A finished() that comes before the window is shown still ends run().
    void finishedBeforeShown()
    {
        BoxRecorder boxes;
        Progress p;
        EagerAction action;
        p.run(action);
        QCOMPARE(p.titleLabel->text(), QString("at once"));
        QCOMPARE(int(boxes.boxes.size()), 1);
        QCOMPARE(boxes.boxes[0].caption, std::string("finished!"));
        QVERIFY(p.isHidden());
    }

    // Cancel asks the action to stop and shows that it is stopping; the window stays until the
    // action has ended, then closes without a box.
    void cancelWaitsForTheAction()
    {
        BoxRecorder boxes;
        Progress p;
        std::promise<void> release;
        std::shared_future<void> released = release.get_future().share();
        FakeAction action([released](IProgress& progress, FakeAction& self) {
            for (std::int64_t i = 0; !self.cancelled; ++i) progress.setProgress(i, 1000000, 1);
            progress.setDescription("cleaning up");
            released.wait();
            progress.finished(std::make_exception_ptr(CancelledError("Translation cancelled")));
        });
        bool checked = false;
        QTimer::singleShot(0, &p, [&] {
            // Let the action end even when a check fails, or run() would never return.
            auto releaseOnExit = qScopeGuard([&] { release.set_value(); });
            QVERIFY(p.isVisible());
            QVERIFY(p.cancelButton->isEnabled());
            QTest::mouseClick(p.cancelButton, Qt::LeftButton);
            QVERIFY(action.cancelled);
            QVERIFY(!p.cancelButton->isEnabled());
            QCOMPARE(p.cancelButton->text(), QString("Cancelling..."));
            QTRY_COMPARE(p.descriptionLabel->text(), QString("cleaning up"));
            QVERIFY(p.isVisible());  // the action has not ended yet
            checked = true;
        });
        p.run(action);
        QVERIFY(checked);
        QVERIFY(p.isHidden());
        QCOMPARE(int(boxes.boxes.size()), 0);
    }

    // Escape and a close request are Cancel too; an action that ends well anyway shows its box.
    void cancelTooLate()
    {
        BoxRecorder boxes;
        Progress p;
        FakeAction action([](IProgress& progress, FakeAction& self) {
            while (!self.cancelled) progress.setTitle("busy");
            progress.setDescription("done anyway");
            progress.finished(nullptr);
        });
        QTimer::singleShot(0, &p, [&] {
            p.close();
            QVERIFY(action.cancelled);
            QTest::keyClick(&p, Qt::Key_Escape);
        });
        p.run(action);
        QCOMPARE(int(boxes.boxes.size()), 1);
        QCOMPARE(boxes.boxes[0].caption, std::string("finished!"));
    }

    void failureWhileCancellingIsShown()
    {
        BoxRecorder boxes;
        Progress p;
        FakeAction action([](IProgress& progress, FakeAction& self) {
            while (!self.cancelled) progress.setTitle("busy");
            progress.finished(failure("Can't write 'quill_trans.iso'"));
        });
        QTimer::singleShot(0, &p, [&] { p.cancelButton->click(); });
        p.run(action);
        QCOMPARE(int(boxes.boxes.size()), 1);
        QCOMPARE(boxes.boxes[0].text, std::string("Can't write 'quill_trans.iso'"));
    }

    // Calls that come after the window has gone do nothing, on the worker and on the interface
    // thread alike, and finished() still returns.
    void lateCallsAreDropped()
    {
        BoxRecorder boxes;
        std::shared_ptr<ProgressLink> link;
        {
            Progress p;
            link = p.link();
        }
        std::thread worker([&] {
            link->setTitle("late");
            link->setDescription("late");
            link->setProgress(1, 2, 1);
            link->finished(failure("late"));
        });
        // The worker's calls are carried out (and dropped) on this thread.
        while (!link->ended()) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        worker.join();
        link->setTitle("later");
        link->finished(nullptr);
        QCOMPARE(int(boxes.boxes.size()), 0);
    }
};

QTEST_MAIN(ProgressTest)
#include "progress-test.moc"
