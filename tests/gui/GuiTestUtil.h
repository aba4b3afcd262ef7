// Helpers of the window tests: a small patch archive with three catalogues, the place and text
// of controls, and a recorder that keeps the message boxes the windows would show.
#pragma once

#include <stdlib.h>
#include <time.h>

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QGroupBox>
#include <QLabel>
#include <QMessageBox>
#include <QMimeData>
#include <QStringList>
#include <QStyle>
#include <QStyleOption>
#include <QTest>
#include <QUrl>
#include <QWidget>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "catalogue/Languages.h"
#include "gui/MessageBox.h"
#include "sfs_zip/ZipTestUtil.h"
#include "stream/FileStream.h"
#include "translation/PatchArchive.h"

namespace quill::test {

// The date of the test archive's English translation table: 2018-06-30 21:25:48 (DOS times
// count seconds in twos), a Saturday.
inline constexpr std::uint16_t kEnglishTableDate = ((2018 - 1980) << 9) | (6 << 5) | 30;
inline constexpr std::uint16_t kEnglishTableTime = (21 << 11) | (25 << 5) | (48 / 2);
inline constexpr const char* kEnglishUpdated = "Updated: Sat, 30 Jun 2018 21:25:48 UTC";
// The Spanish table's: 2024-02-29 07:08:10, a Thursday.
inline constexpr std::uint16_t kSpanishTableDate = ((2024 - 1980) << 9) | (2 << 5) | 29;
inline constexpr std::uint16_t kSpanishTableTime = (7 << 11) | (8 << 5) | (10 / 2);
inline constexpr const char* kSpanishUpdated = "Updated: Thu, 29 Feb 2024 07:08:10 UTC";

inline Bytes sourceFile(const std::string& relative)
{
    return readWholeFile(std::string(QUILL_SOURCE_DIR) + "/" + relative);
}

// The third catalogue: a language whose translation table the archive lacks, and which lacks
// some texts (they show as their keys).
inline const char* kTestishCatalogue =
    "[lang]\nid = 99\nname = Testish\nacro = tt\n"
    "[app]\ntranslate = T&ranslate-tt\nbuild_cso = CSO-tt\numd_pad = Pad-tt\nrip = Rip-tt\n"
    "rip_voices = Voices-tt\nrip_music = Music-tt\nrip_snd_eff = Sound &effects of a length that no box shows whole\n"
    "estimated_output = tt %d tt\n";

// Opens, as the process-wide patch archive, one with the shipped English and Spanish catalogues,
// the "Testish" catalogue, translation tables for English and Spanish only, and the background
// picture; then reads its languages for a system whose language number is `systemLanguage`.
inline void openTestArchive(int systemLanguage = 9)
{
    // Times in the archive are local times; the tests read them in UTC.
    ::setenv("TZ", "UTC", 1);
    ::tzset();
    auto stored = [](const std::string& name, Bytes data, std::uint16_t date = 0, std::uint16_t time = 0) {
        return LocalRecord{.name = name,
                           .data = data,
                           .uncompressedSize = std::uint32_t(data.size()),
                           .dosDate = date,
                           .dosTime = time}
            .bytes();
    };
    Bytes archive = concat({
        stored("locale/en.txt", sourceFile("patch/locale/en.txt")),
        stored("locale/es.txt", sourceFile("patch/locale/es.txt")),
        stored("locale/tt.txt", toBytes(kTestishCatalogue)),
        stored("texts/en.bin", toBytes("table"), kEnglishTableDate, kEnglishTableTime),
        stored("texts/es.bin", toBytes("tabla"), kSpanishTableDate, kSpanishTableTime),
        stored("bg.jpg", sourceFile("patch/bg.jpg")),
    });
    openPatchArchive(archive);
    loadLanguages(patchArchive(), systemLanguage);
    setCurrentCatalogue(nullptr);
}

inline int languageIndex(const std::string& acro)
{
    for (std::size_t i = 0; i < languages().size(); ++i)
        if (languages()[i]->getOrKey("lang/acro") == acro) return int(i);
    return -1;
}

// Drags `files` onto `target` and drops them there, as a file manager would; returns whether
// the drop was taken. The drop goes to the widget that took the drag's entry, so the entry
// comes first.
inline bool dropOnto(QWidget& target, const QStringList& files)
{
    QMimeData mime;
    QList<QUrl> urls;
    for (const QString& f : files) urls.push_back(QUrl::fromLocalFile(f));
    mime.setUrls(urls);
    QPoint middle(target.width() / 2, target.height() / 2);
    QDragEnterEvent enter(middle, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&target, &enter);
    if (!enter.isAccepted()) return false;
    QDropEvent drop(QPointF(middle), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&target, &drop);
    return drop.isAccepted();
}

// The text a control shows: a label's or a button's text, a group box's title.
inline QString textOf(QWidget* w)
{
    if (auto* label = qobject_cast<QLabel*>(w)) return label->text();
    if (auto* button = qobject_cast<QAbstractButton*>(w)) return button->text();
    if (auto* group = qobject_cast<QGroupBox*>(w)) return group->title();
    return "?";
}

// Where a control of a window stands and what it says; `text` is null for a control that shows
// none (or whose text the test leaves aside).
struct ControlLayout {
    const char* name;
    QRect bounds;
    const char* text;
};

// The width a control's text needs and the width the control gives it, both measured as the
// control draws it: with its own font (mnemonic marks take no room) and its style's rectangle
// for the text. A check box's text starts after its indicator, a button's inside its margins;
// a drop-down list shows its text beside its arrow; a group box's title keeps the margin of its
// left end at its right end too.
struct TextRoom {
    int needed = 0;
    int room = 0;
};

inline TextRoom textRoom(QWidget* control, const QString& text)
{
    const int needed = control->fontMetrics().size(Qt::TextShowMnemonic, text).width();
    QStyle* style = control->style();
    if (auto* button = qobject_cast<QAbstractButton*>(control)) {
        QStyleOptionButton option;
        option.initFrom(button);
        option.text = text;
        const bool check = qobject_cast<QCheckBox*>(button) != nullptr;
        return {
            needed,
            style->subElementRect(check ? QStyle::SE_CheckBoxContents : QStyle::SE_PushButtonContents, &option, button)
                .width()};
    }
    if (auto* group = qobject_cast<QGroupBox*>(control)) {
        QStyleOptionGroupBox option;
        option.initFrom(group);
        option.text = text;
        option.lineWidth = 1;
        option.subControls = QStyle::SC_GroupBoxLabel | QStyle::SC_GroupBoxFrame;
        option.textAlignment = group->alignment();
        QRect label = style->subControlRect(QStyle::CC_GroupBox, &option, QStyle::SC_GroupBoxLabel, group);
        return {needed, group->width() - 2 * label.left()};
    }
    if (auto* combo = qobject_cast<QComboBox*>(control)) {
        QStyleOptionComboBox option;
        option.initFrom(combo);
        option.currentText = text;
        return {needed,
                style->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, combo).width()};
    }
    if (auto* label = qobject_cast<QLabel*>(control)) return {needed, label->contentsRect().width()};
    return {needed, 0};
}

// The room of the text a control shows now that needs the most of it: a drop-down list's
// longest item, a group box's title or the controls it holds (with the margin `groupMargin` on
// their right), any other control's one text.
inline TextRoom tightestRoom(QWidget* control, int groupMargin = 0)
{
    if (auto* combo = qobject_cast<QComboBox*>(control)) {
        TextRoom tightest{0, 0};
        for (int i = 0; i < combo->count(); ++i) {
            TextRoom r = textRoom(combo, combo->itemText(i));
            if (i == 0 || r.needed - r.room > tightest.needed - tightest.room) tightest = r;
        }
        return tightest;
    }
    if (auto* group = qobject_cast<QGroupBox*>(control)) {
        TextRoom title = textRoom(group, group->title());
        TextRoom whole{title.needed + group->width() - title.room, group->width()};
        for (QWidget* child : group->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
            whole.needed = std::max(whole.needed, child->geometry().right() + 1 + groupMargin);
        return whole;
    }
    return textRoom(control, textOf(control));
}

// Finds each control of `window` by its toolkit name and compares its place and text. A control
// is wider than its designed box only where the font it is drawn with needs more room for its
// text than that box gives (a group box: for its title or its controls); it then keeps its top
// and its height, still covers its designed box (a centred label keeps its centre), shows its
// text whole and takes at most a few pixels more than it needs.
inline void compareLayout(QWidget& window, std::span<const ControlLayout> controls)
{
    constexpr int kMostSpare = 8;
    for (const ControlLayout& c : controls) {
        auto* w = window.findChild<QWidget*>(c.name);
        QVERIFY2(w, c.name);
        if (c.text) QCOMPARE(textOf(w), QString(c.text));
        const QRect place = w->geometry();
        QCOMPARE(place.top(), c.bounds.top());
        QCOMPARE(place.height(), c.bounds.height());
        const int growth = place.width() - c.bounds.width();
        // A group box keeps to the right of its controls the margin it was designed with.
        int groupMargin = 0;
        if (qobject_cast<QGroupBox*>(w)) {
            int designedRight = 0;
            for (const ControlLayout& inner : controls) {
                auto* child = window.findChild<QWidget*>(inner.name);
                if (child && child->parentWidget() == w)
                    designedRight = std::max(designedRight, inner.bounds.right() + 1);
            }
            groupMargin = c.bounds.width() - designedRight;
        }
        const TextRoom r = tightestRoom(w, groupMargin);
        if (growth == 0) {
            QCOMPARE(place, c.bounds);
            continue;
        }
        const auto* label = qobject_cast<QLabel*>(w);
        const bool centred = label && (label->alignment() & Qt::AlignHCenter);
        QVERIFY2(growth > 0, c.name);
        QVERIFY2(place.left() <= c.bounds.left() && place.right() >= c.bounds.right(), c.name);
        if (centred) QVERIFY2(std::abs(place.center().x() - c.bounds.center().x()) <= 1, c.name);
        QVERIFY2(
            r.needed > r.room - growth,
            qPrintable(QString("%1 is %2 pixels wider than designed for a text that fits").arg(c.name).arg(growth)));
        QVERIFY2(r.needed <= r.room,
                 qPrintable(QString("%1 needs %2 pixels, has %3").arg(c.name).arg(r.needed).arg(r.room)));
        QVERIFY2(r.room - r.needed <= kMostSpare,
                 qPrintable(QString("%1 has %2 pixels to spare").arg(c.name).arg(r.room - r.needed)));
    }
}

// Whether the controls of `window` lie inside it, none over another (a control inside a group
// box against its neighbours in the box).
inline void verifyNoOverlap(QWidget& window)
{
    const QList<QWidget*> controls = window.findChildren<QWidget*>();
    // The toolkit's own parts of a control (named "qt_..." or not at all) are left aside.
    auto isControl = [&window](QWidget* w) {
        return w->isVisibleTo(&window) && !w->isWindow() && !w->objectName().isEmpty() &&
               !w->objectName().startsWith("qt_");
    };
    for (QWidget* a : controls) {
        if (!isControl(a)) continue;
        QVERIFY2(a->parentWidget()->rect().contains(a->geometry()), qPrintable(a->objectName() + " leaves its window"));
        for (QWidget* b : controls)
            if (a < b && b->parentWidget() == a->parentWidget() && isControl(b))
                QVERIFY2(!a->geometry().intersects(b->geometry()),
                         qPrintable(a->objectName() + " overlaps " + b->objectName()));
    }
}

// While it lives, message boxes are recorded instead of shown.
class BoxRecorder {
public:
    struct Box {
        QMessageBox::Icon icon;
        std::string caption;
        std::string text;
    };

    BoxRecorder()
    {
        gui::MessageBox::setRecorder(
            [this](QMessageBox::Icon icon, const std::string& caption, const std::string& text) {
                boxes.push_back({icon, caption, text});
                if (onBox) onBox();
            });
    }
    ~BoxRecorder() { gui::MessageBox::setRecorder({}); }
    BoxRecorder(const BoxRecorder&) = delete;
    BoxRecorder& operator=(const BoxRecorder&) = delete;

    std::vector<Box> boxes;
    // Called for each box while it would be on screen.
    std::function<void()> onBox;
};

}  // namespace quill::test
