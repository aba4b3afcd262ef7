// The windows place their controls at fixed places and sizes, laid out for the usual desktop
// fonts. A player's fonts may be wider (a monospaced font set as the system's sans-serif), and a
// text the box cannot hold would be cut. TextFit makes a control wider where its text needs more
// room in the font it is drawn with, as far as the room beside it allows; where the text fits,
// the control keeps its designed place and size, so the window looks as it was laid out.
#pragma once

#include <QRect>

#include <vector>

class QGroupBox;
class QWidget;

namespace quill::gui {

class TextFit {
public:
    // `control` grows to the right, its right edge at most `maxRight` (in its parent's
    // coordinates); beyond that, it grows to the left as far as `minLeft`, where given.
    void growRight(QWidget* control, int maxRight, int minLeft = -1);
    // `control` keeps its centre and grows both ways, staying within `minLeft`..`maxRight`.
    void growCentred(QWidget* control, int minLeft, int maxRight);
    // A group box grows to the right to hold its title and its controls, keeping on their right
    // the margin that it has now; its controls are added on their own, before it.
    void growGroup(QGroupBox* group, int maxRight);

    // Sizes every control for the text it shows now; call after a text changed. A text still
    // too long for the room there is becomes the control's tool tip, so it can be read whole.
    void apply();

    // The width `control` needs to show its text (for a group box: its title and its controls).
    static int neededWidth(const QWidget* control, int groupMargin = 0);

private:
    struct Control {
        QWidget* widget;
        QRect designed;
        int minLeft;
        int maxRight;
        bool centred;
        int groupMargin;  // a group box's room right of its controls
    };
    std::vector<Control> controls_;
};

}  // namespace quill::gui
