#include "e2e/xserver.h"

#include <cstdio>

#include "e2e/wait.h"

namespace e2e {

bool XServer::Start(QString *error, const QStringList &options) {
    const QString xvfb = Installed(QStringLiteral("Xvfb"), "xvfb", error);
    if (xvfb.isEmpty())
        return false;
    // scripts/xvfb, which every test and script starts its server with (its
    // options and why), writes the display number to descriptor 1 once the
    // server accepts connections. It execs the server, which so inherits
    // the death signal.
    process_.start(QStringLiteral(PRIVATE_XVFB), QStringList{QStringLiteral("1")} + options);
    if (!process_.waitForStarted(kWaitMs)) {
        *error = QStringLiteral("cannot start %1: %2")
                     .arg(QStringLiteral(PRIVATE_XVFB), process_.errorString());
        return false;
    }
    QByteArray line;
    while (!line.contains('\n') && process_.waitForReadyRead(2 * kWaitMs))
        line += process_.readAllStandardOutput();
    bool ok = false;
    const int number = line.trimmed().toInt(&ok);
    if (!line.contains('\n') || !ok) {
        *error = QStringLiteral("Xvfb gave no display number within %1 s; it said: %2")
                     .arg(2 * kWaitMs / 1000)
                     .arg(QString::fromLocal8Bit(process_.readAllStandardError()).trimmed());
        return false;
    }
    display_ = QStringLiteral(":%1").arg(number);
    return true;
}

int InPrivateXServer(const char *program, const QStringList &options,
                     const std::function<int()> &body) {
    // Local to this function, so it lives for the whole of body; nothing that needs the display
    // should outlast that call.
    XServer server;
    QString error;
    if (!server.Start(&error, options)) {
        std::fprintf(stderr, "%s: no X server to test in: %s\n", program, qPrintable(error));
        return 1;
    }
    // Both variables must be set before body creates its Qt application, which picks its platform
    // and display when it is constructed. Child processes started with the inherited environment
    // get them too.
    qputenv("DISPLAY", server.Display().toLocal8Bit());
    qputenv("QT_QPA_PLATFORM", "xcb");
    return body();
}

}  // namespace e2e
