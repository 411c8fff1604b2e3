// Whether the fault of Qt's xcb platform that the program works around is
// still there: a client of the tests' own (xcb_key_repeat_client.cpp), with
// nothing of the program in it, in an Xvfb of its own. The case passes
// where the program's workaround is on and its fault is there, or where the
// workaround is off and the fault gone; otherwise it fails and says which
// way the workaround's fence must move.
#include <QList>
#include <QProcess>
#include <QTest>
#include <algorithm>

#include "e2e/process.h"
#include "e2e/program.h"
#include "e2e/wait.h"
#include "e2e/xdotool.h"
#include "e2e/xserver.h"

namespace {

using e2e::EndProcess;
using e2e::kWaitMs;
using e2e::WaitFor;

// A key event as the client printed it.
struct KeyEvent {
    bool press = false;
    int key = 0;
    bool autoRepeat = false;
    quint64 time = 0;
};

// The key events among the client's lines.
QList<KeyEvent> KeyEvents(const QByteArray &output) {
    QList<KeyEvent> events;
    for (const QByteArray &line : output.split('\n')) {
        const QList<QByteArray> fields = line.split(' ');
        if (fields.size() != 4 || (fields[0] != "press" && fields[0] != "release"))
            continue;
        events.append(
            {fields[0] == "press", fields[1].toInt(), fields[2] == "1", fields[3].toULongLong()});
    }
    return events;
}

// Presses of key among events.
qsizetype Presses(const QList<KeyEvent> &events, int key) {
    return std::count_if(events.cbegin(), events.cend(),
                         [key](const KeyEvent &e) { return e.press && e.key == key; });
}

// Which press of key (counted from 1) came unmarked at the very time of
// the release before it, as one of the X server's repeats that Qt did not
// mark as such; 0 if none did.
qsizetype UnmarkedRepeat(const QList<KeyEvent> &events, int key) {
    qsizetype presses = 0;
    for (qsizetype i = 0; i < events.size(); ++i) {
        const KeyEvent &press = events[i];
        if (!press.press || press.key != key)
            continue;
        ++presses;
        const KeyEvent *release = i > 0 ? &events[i - 1] : nullptr;
        if (release && !release->press && release->key == key && !release->autoRepeat &&
            !press.autoRepeat && press.time == release->time)
            return presses;
    }
    return 0;
}

// Lines of the client's output that begin with word and a space.
qsizetype Lines(const QByteArray &output, const QByteArray &word) {
    return output.count('\n' + word + ' ') + (output.startsWith(word + ' ') ? 1 : 0);
}

// The hold lasts until the client's go-between has split this many of the
// server's pairs, or until this many presses came with no release to split
// (where the server sends a held key's repeats as presses alone).
constexpr qsizetype kSplits = 3;
constexpr qsizetype kPresses = 100;

}  // namespace

class TestCanaryXcb : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void keyHeldWhenFocused();

private:
    void HoldIntoClient(QList<KeyEvent> *events, QByteArray *output);

    QProcess other_;
    quint32 otherWindow_ = 0;
};

// Starts a client, presses Return in the other window, moves the focus
// to the client while the key is down and holds it there until the
// client has got a repeat that Qt did not mark, its go-between has split
// kSplits pairs, or kPresses presses came; lets go. *events: what the
// client got, *output all it printed, also where the hold failed.
void TestCanaryXcb::HoldIntoClient(QList<KeyEvent> *events, QByteArray *output) {
    QProcess client;
    e2e::EndsWithTest(client);
    client.start(QStringLiteral(XCB_KEY_REPEAT_CLIENT), {});
    QVERIFY2(client.waitForStarted(kWaitMs), qPrintable(client.errorString()));
    // What the client printed, and its key events read so far from
    // the complete lines of it.
    qsizetype parsed = 0;
    const auto read = [&] {
        *output += client.readAllStandardOutput();
        const qsizetype end = output->lastIndexOf('\n') + 1;
        if (end > parsed) {
            *events += KeyEvents(output->mid(parsed, end - parsed));
            parsed = end;
        }
    };
    quint32 window = 0;
    QByteArray errors;
    QString why = WaitFor([&] {
        const QList<quint32> found =
            e2e::VisibleWindows(QStringLiteral("^xcb key repeat canary$"), client.processId());
        window = found.size() == 1 ? found.front() : 0;
        errors += client.readAllStandardError();
        return window ? QString()
                      : QStringLiteral("the client shows no window: %1")
                            .arg(QString::fromLocal8Bit(errors));
    });
    QVERIFY2(why.isEmpty(), qPrintable(why));
    CHECKED(e2e::GiveFocus(otherWindow_));
    CHECKED(e2e::ExpectSoon([&] { return e2e::FocusIs(otherWindow_, "the other program"); }));
    e2e::ToolResult typed = e2e::Xdotool({QStringLiteral("keydown"), QStringLiteral("Return")});
    QVERIFY2(typed.ok, qPrintable(typed.error));
    // Whether the press reaches the other window before the focus moves
    // or the client itself, the repeats after it come as the server's
    // pairs. The key goes up again whatever happens below.
    const e2e::ToolResult moved =
        e2e::Xdotool({QStringLiteral("windowfocus"), QString::number(window)});
    why = moved.ok ? QString() : moved.error;
    if (why.isEmpty())
        why = WaitFor([&] {
            read();
            return output->contains("focus\n") ? QString()
                                               : QStringLiteral("the client got no focus");
        });
    // Held for as long as it takes, and never stuck: the repeats keep
    // coming, each within a wait's limit of the one before.
    qsizetype presses = 0;
    while (why.isEmpty() && presses < kPresses && Lines(*output, "split") < kSplits) {
        const qsizetype before = presses;
        why = WaitFor([&] {
            read();
            presses = Presses(*events, Qt::Key_Return);
            return presses > before ? QString()
                                    : QStringLiteral(
                                          "the client got no repeat of Return "
                                          "after %1 presses")
                                          .arg(presses);
        });
        if (UnmarkedRepeat(*events, Qt::Key_Return) != 0)
            break;
    }
    typed = e2e::Xdotool({QStringLiteral("keyup"), QStringLiteral("Return")});
    // A key typed after it: once the client has it, it has had
    // everything of the hold.
    if (why.isEmpty() && typed.ok) {
        typed = e2e::Xdotool({QStringLiteral("key"), QStringLiteral("x")});
        why = WaitFor([&] {
            read();
            return !events->isEmpty() && !events->back().press && events->back().key == Qt::Key_X
                       ? QString()
                       : QStringLiteral("the client did not get the x typed after the hold");
        });
    }
    EndProcess(client);
    QVERIFY2(typed.ok, qPrintable(typed.error));
    QVERIFY2(why.isEmpty(), qPrintable(QStringLiteral("%1: %2").arg(
                                why, QString::fromLocal8Bit(output->right(2000)))));
}

void TestCanaryXcb::initTestCase() {
    e2e::EndsWithTest(other_);
    other_.start(
        QStringLiteral("xmessage"),
        {QStringLiteral("-title"), QStringLiteral("another program"), QStringLiteral("-geometry"),
         QStringLiteral("+300+0"), QStringLiteral("another program")});
    QVERIFY2(other_.waitForStarted(kWaitMs),
             qPrintable(QStringLiteral("cannot start xmessage (Debian package x11-utils): %1")
                            .arg(other_.errorString())));
    const QString why = WaitFor([&] {
        const QList<quint32> found =
            e2e::VisibleWindows(QStringLiteral("^another program$"), other_.processId());
        otherWindow_ = found.size() == 1 ? found.front() : 0;
        return otherWindow_ ? QString() : QStringLiteral("xmessage shows no window");
    });
    QVERIFY2(why.isEmpty(), qPrintable(why));
}

void TestCanaryXcb::cleanupTestCase() {
    EndProcess(other_);
}

// The X server reports a key held down as pairs of a release and a
// press at the same time. Qt's xcb platform marks the pair as an
// auto-repeat only when it has read the press by the time it handles
// the release; where it has not, both come unmarked, as a new release
// and a new press. Which way that goes depends on the machine's load;
// the client's go-between makes it go the bad way every time, since the
// press reaches the client only once the release has been handled. A
// release of Qt that marks the pairs all the same, or whose X server
// connection gets no releases for a held key, has the fault gone.
// UnmarkedRepeat in vcl/held_keys.cpp (HeldKeys, for the button and the
// labels' shortcuts) takes such a press as the repeat it is, under X11
// on every release so far.
void TestCanaryXcb::keyHeldWhenFocused() {
    QList<KeyEvent> events;
    QByteArray output;
    CHECKED(HoldIntoClient(&events, &output));
    const qsizetype presses = Presses(events, Qt::Key_Return);
    if (const qsizetype unmarked = UnmarkedRepeat(events, Qt::Key_Return)) {
        qInfo("press %lld of Return in the client came unmarked", static_cast<long long>(unmarked));
        return;
    }
    const qsizetype releases = std::count_if(events.cbegin(), events.cend(), [](const KeyEvent &e) {
        return !e.press && e.key == Qt::Key_Return;
    });
    // The last release is the key going up.
    QVERIFY2(releases <= 1 || Lines(output, "split") > 0,
             qPrintable(QStringLiteral("the client's go-between split none of %1 releases "
                                       "from the press after it, so this run tells nothing "
                                       "of Qt: %2")
                            .arg(releases)
                            .arg(QString::fromLocal8Bit(output.right(2000)))));
    QFAIL(qPrintable(QStringLiteral("Qt %1's xcb platform marked every one of %2 repeats of "
                                    "a key held when the focus came, %3 of them read apart "
                                    "from their release: UnmarkedRepeat in vcl/held_keys.cpp "
                                    "need not be on from this release on")
                         .arg(QLatin1String(qVersion()))
                         .arg(presses)
                         .arg(Lines(output, "split"))));
}

int main(int argc, char *argv[]) {
    return e2e::ExecInPrivateXServer<TestCanaryXcb>(argc, argv);
}

#include "canary_xcb.moc"
