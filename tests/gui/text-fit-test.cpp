// Controls that grow for their text: a text that fits keeps the designed box, a longer one
// widens it as far as its room allows (keeping the left edge, or the centre), a group box grows
// with its controls, a text that still does not fit becomes a tool tip, and a shorter text gives
// the room back. The texts are made as long as the test needs in the font at hand.
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QtTest>

#include "GuiTestUtil.h"
#include "gui/TextFit.h"

using namespace quill::gui;
using namespace quill::test;

namespace {

// A text of whole words "word" that needs at least `pixels` in `w`'s font.
QString textOfWidth(const QWidget& w, int pixels)
{
    QString text = "word";
    while (w.fontMetrics().horizontalAdvance(text) < pixels) text += " word";
    return text;
}

}  // namespace

class TextFitTest : public QObject {
    Q_OBJECT

private slots:
    void growsRightUpToItsLimit()
    {
        QWidget window;
        window.resize(400, 100);
        auto* box = new QCheckBox("Short", &window);
        box->setGeometry(10, 20, 100, 16);
        TextFit fit;
        fit.growRight(box, 300);
        fit.apply();
        QCOMPARE(box->geometry(), QRect(10, 20, 100, 16));
        QCOMPARE(box->toolTip(), QString());

        // A bit too long: as wide as it needs, its text whole.
        box->setText(textOfWidth(*box, 120));
        fit.apply();
        QCOMPARE(box->x(), 10);
        QCOMPARE(box->y(), 20);
        QCOMPARE(box->height(), 16);
        QVERIFY(box->width() > 100);
        QVERIFY(box->geometry().right() < 300);
        TextRoom r = textRoom(box, box->text());
        QVERIFY2(r.needed <= r.room, qPrintable(QString("%1 > %2").arg(r.needed).arg(r.room)));
        QCOMPARE(box->toolTip(), QString());

        // Far too long: up to the limit, and the whole text as a tool tip.
        box->setText(textOfWidth(*box, 600) + " &end");
        fit.apply();
        QCOMPARE(box->geometry(), QRect(10, 20, 290, 16));
        QCOMPARE(box->toolTip(), box->text().remove('&'));

        // Short again: back to the designed box.
        box->setText("Short");
        fit.apply();
        QCOMPARE(box->geometry(), QRect(10, 20, 100, 16));
        QCOMPARE(box->toolTip(), QString());
    }

    // Once the room on the right is taken, the control grows to the left.
    void growsLeftOnceTheRightIsFull()
    {
        QWidget window;
        window.resize(400, 100);
        auto* label = new QLabel("Short", &window);
        label->setGeometry(100, 10, 100, 16);
        TextFit fit;
        fit.growRight(label, 250, 50);
        label->setText(textOfWidth(*label, 150));
        fit.apply();
        QCOMPARE(label->geometry().right(), 249);
        QVERIFY(label->x() < 100);
        QVERIFY(label->sizeHint().width() <= label->width());

        label->setText(textOfWidth(*label, 500));
        fit.apply();
        QCOMPARE(label->geometry(), QRect(50, 10, 200, 16));
        QCOMPARE(label->toolTip(), label->text());

        label->setText("Short");
        fit.apply();
        QCOMPARE(label->geometry(), QRect(100, 10, 100, 16));
    }

    void centredLabelKeepsItsCentre()
    {
        QWidget window;
        window.resize(400, 100);
        auto* label = new QLabel("Short", &window);
        label->setAlignment(Qt::AlignHCenter);
        label->setGeometry(150, 10, 100, 16);  // centre 200
        TextFit fit;
        fit.growCentred(label, 120, 300);  // at most 160 wide: 80 on each side
        label->setText(textOfWidth(*label, 110));
        fit.apply();
        QVERIFY(label->width() > 100);
        QCOMPARE(label->x() + label->width() / 2, 200);
        QVERIFY(label->sizeHint().width() <= label->width());

        label->setText(textOfWidth(*label, 500));
        fit.apply();
        QCOMPARE(label->geometry(), QRect(120, 10, 160, 16));
        QCOMPARE(label->toolTip(), label->text());
    }

    // The group grows to hold its grown control with the margin it had on the right; a
    // control that is not added keeps its box.
    void groupGrowsWithItsControls()
    {
        QWidget window;
        window.resize(400, 200);
        auto* group = new QGroupBox("Group", &window);
        group->setGeometry(20, 20, 120, 100);
        auto* box = new QCheckBox("Short", group);
        box->setGeometry(8, 20, 104, 24);
        auto* fixed = new QPushButton(textOfWidth(window, 300), &window);
        fixed->setGeometry(20, 150, 50, 24);
        group->setObjectName("group");
        box->setObjectName("box");
        fixed->setObjectName("fixed");
        TextFit fit;
        fit.growRight(box, 200 - 20 - 8);
        fit.growGroup(group, 200);
        fit.apply();
        QCOMPARE(group->geometry(), QRect(20, 20, 120, 100));

        box->setText(textOfWidth(*box, 100));
        fit.apply();
        QVERIFY(box->width() > 104);
        QCOMPARE(group->width(), box->geometry().right() + 1 + 8);
        QCOMPARE(group->x(), 20);
        QCOMPARE(fixed->geometry(), QRect(20, 150, 50, 24));

        box->setText(textOfWidth(*box, 1000));
        fit.apply();
        QCOMPARE(group->geometry().right(), 199);
        QCOMPARE(box->geometry().right() + 1 + 8, group->width());
        verifyNoOverlap(window);
    }

    // A drop-down list is as wide as its longest item needs; it gets no tool tip.
    void comboFitsItsLongestItem()
    {
        QWidget window;
        window.resize(400, 100);
        auto* combo = new QComboBox(&window);
        combo->setObjectName("combo");
        combo->addItems({"One", textOfWidth(*combo, 150), "Two"});
        combo->setGeometry(8, 8, 100, 21);
        TextFit fit;
        fit.growRight(combo, 390);
        fit.apply();
        QVERIFY(combo->width() > 100);
        TextRoom r = tightestRoom(combo);
        QVERIFY2(r.needed <= r.room, qPrintable(QString("%1 > %2").arg(r.needed).arg(r.room)));
        QCOMPARE(combo->toolTip(), QString());
    }
};

QTEST_MAIN(TextFitTest)
#include "text-fit-test.moc"
