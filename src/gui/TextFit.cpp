#include "TextFit.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QWidget>

#include <algorithm>

namespace quill::gui {

namespace {

// The text a control shows, without the mnemonic marks; empty for one without a single text.
QString plainText(const QWidget* w)
{
    QString text;
    if (auto* label = qobject_cast<const QLabel*>(w))
        text = label->text();
    else if (auto* button = qobject_cast<const QAbstractButton*>(w))
        text = button->text();
    else if (auto* group = qobject_cast<const QGroupBox*>(w))
        text = group->title();
    return text.remove('&');
}

}  // namespace

void TextFit::growRight(QWidget* control, int maxRight, int minLeft)
{
    controls_.push_back({control, control->geometry(), minLeft < 0 ? control->x() : minLeft, maxRight, false, 0});
}

void TextFit::growCentred(QWidget* control, int minLeft, int maxRight)
{
    controls_.push_back({control, control->geometry(), minLeft, maxRight, true, 0});
}

void TextFit::growGroup(QGroupBox* group, int maxRight)
{
    int contentRight = 0;
    for (const QWidget* child : group->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        contentRight = std::max(contentRight, child->geometry().right() + 1);
    controls_.push_back({group, group->geometry(), group->x(), maxRight, false, group->width() - contentRight});
}

int TextFit::neededWidth(const QWidget* control, int groupMargin)
{
    if (auto* group = qobject_cast<const QGroupBox*>(control)) {
        int needed = group->minimumSizeHint().width();
        for (const QWidget* child : group->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
            needed = std::max(needed, child->geometry().right() + 1 + groupMargin);
        return needed;
    }
    // The toolkit's own measure: the text in the control's font, with the room its style
    // keeps around it (a check box's indicator, a button's margins, a list's arrow).
    return control->sizeHint().width();
}

void TextFit::apply()
{
    // The controls come in the order they were added, a group box after its controls.
    for (const Control& c : controls_) {
        int needed = neededWidth(c.widget, c.groupMargin);
        QRect place = c.designed;
        if (c.centred) {
            int centre = c.designed.left() + c.designed.width() / 2;
            int most = 2 * std::min(centre - c.minLeft, c.maxRight - centre);
            int width = std::clamp(needed, c.designed.width(), std::max(most, c.designed.width()));
            place.setLeft(centre - width / 2);
            place.setWidth(width);
        } else {
            int most = c.maxRight - c.minLeft;
            int width = std::clamp(needed, c.designed.width(), std::max(most, c.designed.width()));
            place.moveLeft(std::min(c.designed.left(), std::max(c.minLeft, c.maxRight - width)));
            place.setWidth(width);
        }
        if (c.widget->geometry() != place) c.widget->setGeometry(place);
        // A combo box shows one of its items, which the user chooses knowing them all.
        if (qobject_cast<QComboBox*>(c.widget) || qobject_cast<QGroupBox*>(c.widget)) continue;
        c.widget->setToolTip(needed > place.width() ? plainText(c.widget) : QString());
    }
}

}  // namespace quill::gui
