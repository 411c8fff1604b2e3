#include "e2e/program.h"

#include <QDir>

#include "e2e/xdotool.h"

namespace e2e {

QString SaveScreenshot(const QImage &shot, const QString &prefix, const QString &what) {
    const QString path = QDir::current().absoluteFilePath(
        QStringLiteral("%1-%2-%3.png")
            .arg(prefix, QLatin1String(QTest::currentTestFunction()), what));
    return shot.save(path, "PNG")
               ? QStringLiteral("screenshot saved as %1").arg(path)
               : QStringLiteral("the screenshot could not be saved as %1").arg(path);
}

std::optional<QPoint> FindFilled(const QImage &shot, QSize size, QRgb colour) {
    const auto in = [&](int x, int y) {
        return (shot.pixel(x, y) & 0xFFFFFFu) == (colour & 0xFFFFFFu);
    };
    for (int y = 0; y + size.height() <= shot.height(); ++y)
        for (int x = 0; x + size.width() <= shot.width(); ++x) {
            if (!in(x, y) || (x > 0 && in(x - 1, y)) || (y > 0 && in(x, y - 1)))
                continue;
            int w = 0, h = 0;
            while (w < size.width() && in(x + w, y))
                ++w;
            while (h < size.height() && in(x, y + h) && in(x + size.width() - 1, y + h))
                ++h;
            if (w == size.width() && h == size.height())
                return QPoint(x, y);
        }
    return std::nullopt;
}

QProcessEnvironment Program::Environment() const {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home_.path());
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), home_.path());
    env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
    env.insert(QStringLiteral("LANGUAGE"), QStringLiteral("en"));
    return env;
}

QString Program::Start(const QProcessEnvironment &env) {
    if (!home_.isValid())
        return QStringLiteral("no configuration directory for the program: %1")
            .arg(home_.errorString());
    process_.setProcessEnvironment(env);
    process_.start(QStringLiteral(HORIZON_PLOT_BINARY), {});
    if (!process_.waitForStarted(kWaitMs))
        return QStringLiteral("cannot start %1: %2")
            .arg(QStringLiteral(HORIZON_PLOT_BINARY), process_.errorString());
    return QString();
}

QString Program::StartOnX(const std::function<QList<quint32>(QString *error)> &find,
                          const QString &what, const QProcessEnvironment &extra) {
    if (const ToolResult parked =
            Xdotool({QStringLiteral("mousemove"), QStringLiteral("0"), QStringLiteral("0")});
        !parked.ok)
        return parked.error;
    QProcessEnvironment env = Environment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env.insert(extra);
    if (QString why = Start(env); !why.isEmpty())
        return why;
    return WaitFor([&] {
        if (!Running())
            return QStringLiteral("the program ended (status %1) before showing a window: %2")
                .arg(process_.exitCode())
                .arg(Errors());
        QString error;
        const QList<quint32> found = find(&error);
        if (found.size() != 1)
            return QStringLiteral("%1 windows %2 on the screen after %3 s %4")
                .arg(found.size())
                .arg(what)
                .arg(kWaitMs / 1000)
                .arg(error)
                .trimmed();
        window_ = found.front();
        return QString();
    });
}

QString Program::Errors() {
    errors_ += QString::fromLocal8Bit(process_.readAllStandardError());
    return errors_.trimmed();
}

void Program::ExpectSuccess(int ms) {
    // waitForFinished() is false for a process that has already ended.
    if (Running() && !process_.waitForFinished(ms))
        QFAIL(qPrintable(QStringLiteral("the program was still running %1 ms later").arg(ms)));
    const QString errors = Errors();
    QVERIFY2(process_.exitStatus() == QProcess::NormalExit,
             qPrintable(QStringLiteral("the program crashed: %1").arg(errors)));
    QVERIFY2(process_.exitCode() == 0,
             qPrintable(QStringLiteral("the program ended with status %1: %2")
                            .arg(process_.exitCode())
                            .arg(errors)));
}

}  // namespace e2e
