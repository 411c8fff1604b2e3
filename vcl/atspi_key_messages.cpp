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
// test_orca fails without this. Not reported upstream: no report of it was
// found in Qt's tracker (Accessibility).
bool LateKeyEventWarning(QtMsgType type, const QString &text) {
    return type == QtWarningMsg &&
           (text.startsWith(QLatin1String("QSpiApplication::keyEventError")) ||
            text.startsWith(QLatin1String(
                "QSpiApplication::notifyKeyboardListenerCallback with no queued key called")));
}

// Workaround (Qt 6.8, AT-SPI event subscriptions): Qt warns, in its
// category qt.accessibility.atspi, of each event a screen reader
// subscribes to that it does not know (Orca 48: "window:destroy"), although
// nothing is lost. canary_atspi_unknown_event shows which releases do;
// test_orca fails on Qt 6.8 without this. Not reported upstream: no report
// of it was found in Qt's tracker (Accessibility).
bool UnknownSubscriptionWarning(QtMsgType type, const QMessageLogContext &context,
                                const QString &text) {
#if QT_VERSION >= QT_VERSION_CHECK(6, 8, 0)
    return type == QtWarningMsg && context.category &&
           qstrcmp(context.category, "qt.accessibility.atspi") == 0 &&
           text.startsWith(QLatin1String("Subscription string not handled"));
#else
    Q_UNUSED(type)
    Q_UNUSED(context)
    Q_UNUSED(text)
    return false;
#endif
}

void Filter(QtMsgType type, const QMessageLogContext &context, const QString &text) {
    // Qt hands back its own default handler where none was installed.
    if (!LateKeyEventWarning(type, text) && !UnknownSubscriptionWarning(type, context, text) &&
        Previous())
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
