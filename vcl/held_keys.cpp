#include "held_keys.h"

#include <QKeyEvent>

#include "platform.h"
#include "x11.h"

namespace vcl {

bool HeldKeys::NewPress(const QKeyEvent &press) {
    const int key = press.key();
    const bool repeat = press.isAutoRepeat() || held_.contains(key) || UnmarkedRepeat(press);
    held_.insert(key);
    return !repeat;
}

void HeldKeys::Release(const QKeyEvent &release) {
    if (release.isAutoRepeat())
        return;
    const int key = release.key();
    if (UnmarkedRepeat(release))
        held_.insert(key);
    else
        held_.remove(key);
    // Only a time the X server gave can match a press's.
    if (release.timestamp() != 0)
        releasedAt_.insert(key, release.timestamp());
    else
        releasedAt_.remove(key);
}

bool HeldKeys::UnmarkedRepeat(const QKeyEvent &event) const {
    // Workaround (Qt 6.4 and 6.8, xcb key auto-repeat): an X server reports
    // a held key as pairs of a release and a press at the same time, and Qt
    // marks a pair as an auto-repeat only when it has read both at once.
    // Any pair can reach us unmarked, as a release (of a key perhaps never
    // seen pressed here, where it went down before the focus came) and a
    // press at the very time of that release, which is no new press.
    // canary_xcb_key_repeat shows the fault is still there; test_wm_bare
    // (enterPressedElsewhere, heldEnterConfirmsPicker, and for the labels'
    // shortcuts heldShortCut, shortCutPressedElsewhere) fails without this.
    // Not reported upstream: no report of it was found in Qt's tracker
    // (xcb); the same race in another toolkit's X11 repeat detection is
    // juce-framework/JUCE#409.
    if (!OnX11())
        return false;
    if (event.timestamp() == 0) {
        // Events that carry no time (those Qt hands on after the
        // accessibility registry has seen them, while a screen reader
        // listens, or synthesized ones): a release is the first half of a
        // pair when the key is still down on the X server as it is handled
        // here; its press then finds the key held. test_atspi fails without
        // this.
        return event.type() == QEvent::KeyRelease &&
               x11::KeyDown(event.nativeScanCode()).value_or(false);
    }
    if (event.type() == QEvent::KeyRelease)
        return false;
    const auto released = releasedAt_.constFind(event.key());
    return released != releasedAt_.constEnd() && *released == event.timestamp();
}

}  // namespace vcl
