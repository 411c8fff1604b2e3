#include "atspi_key_messages.h"

#include <QString>
#include <QtGlobal>

namespace vcl {

namespace {

QtMessageHandler &Previous() {
    static QtMessageHandler previous = nullptr;
    return previous;
}

// Workaround (Qt 6.4 and 6.8, AT-SPI key events): while an AT-SPI client
// listens, Qt hands each key event to the accessibility registry and waits
// 100 ms for its answer; a screen reader busy presenting a change (Orca, as a
// dialog closes) often answers later. Qt then delivers the key all the same
// but warns on standard error, once when it stops waiting and once when the
// late answer comes; nothing is lost, and the program says nothing there
// but its own messages. canary_atspi_late_key shows that Qt still warns;
// test_orca fails without this.
bool LateKeyEventWarning(QtMsgType type, const QString &text) {
    return type == QtWarningMsg &&
           (text.startsWith(QLatin1String("QSpiApplication::keyEventError")) ||
            text.startsWith(QLatin1String(
                "QSpiApplication::notifyKeyboardListenerCallback with no queued key called")));
}

void Filter(QtMsgType type, const QMessageLogContext &context, const QString &text) {
    // Qt hands back its own default handler where none was installed.
    if (!LateKeyEventWarning(type, text) && Previous())
        Previous()(type, context, text);
}

}  // namespace

void DropLateKeyEventWarnings() {
#ifdef Q_OS_LINUX
    // AT-SPI, and with it the fault, is Linux's alone.
    if (!Previous())
        Previous() = qInstallMessageHandler(Filter);
#endif
}

}  // namespace vcl
