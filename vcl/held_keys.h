// Which key presses are new ones: a key's auto-repeat, and a key that was
// already down when the focus came (pressed in a dialog that has just
// closed, or in another program's window), are not. The button's Enter and
// Space and the labels' shortcuts follow this one rule.
#pragma once

#include <QHash>
#include <QSet>

class QKeyEvent;

namespace vcl {

class HeldKeys {
public:
    // Whether a press (or a shortcut's override event, which stands for
    // one) is the key's first since it went down here; it is held after.
    bool NewPress(const QKeyEvent &press);
    void Release(const QKeyEvent &release);
    // The focus has gone: keys let go elsewhere are released there, and
    // each one's next press here is a new one.
    void Clear() { held_.clear(); }

private:
    // Whether a press or release that Qt does not mark as an auto-repeat
    // is (half of) one.
    bool UnmarkedRepeat(const QKeyEvent &event) const;

    // The keys that are down, as far as seen here.
    QSet<int> held_;
    // When each key was last let go here.
    QHash<int, quint64> releasedAt_;
};

}  // namespace vcl
