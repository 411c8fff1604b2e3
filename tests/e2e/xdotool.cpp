#include "e2e/xdotool.h"

#include <QByteArray>
#include <QHash>
#include <QTest>

namespace e2e {

ToolResult Xdotool(const QStringList &args) {
    return RunTool(QStringLiteral("xdotool"), "xdotool", args);
}

QList<quint32> VisibleWindows(const QString &name, qint64 pid) {
    QStringList args{QStringLiteral("search"), QStringLiteral("--onlyvisible")};
    if (pid != 0)
        args << QStringLiteral("--pid") << QString::number(pid);
    args << QStringLiteral("--name") << name;
    // A search that finds nothing ends with status 1 and prints nothing.
    const ToolResult found = Xdotool(args);
    QList<quint32> windows;
    for (const QByteArray &line : found.output.split('\n')) {
        bool ok = false;
        const quint32 id = line.trimmed().toUInt(&ok);
        if (ok)
            windows << id;
    }
    return windows;
}

std::optional<QRect> WindowGeometry(quint32 window, QString *error) {
    const ToolResult geometry = Xdotool(
        {QStringLiteral("getwindowgeometry"), QStringLiteral("--shell"), QString::number(window)});
    if (!geometry.ok) {
        *error = geometry.error;
        return std::nullopt;
    }
    // Lines of NAME=value.
    QHash<QByteArray, int> values;
    for (const QByteArray &line : geometry.output.split('\n'))
        if (const int eq = line.indexOf('='); eq > 0)
            values.insert(line.left(eq), line.mid(eq + 1).trimmed().toInt());
    for (const char *key : {"X", "Y", "WIDTH", "HEIGHT"})
        if (!values.contains(key)) {
            *error = QStringLiteral("xdotool getwindowgeometry gave no %1 in: %2")
                         .arg(QLatin1String(key), QString::fromLocal8Bit(geometry.output));
            return std::nullopt;
        }
    return QRect(values["X"], values["Y"], values["WIDTH"], values["HEIGHT"]);
}

quint32 FocusedWindow() {
    // With the focus on no window, or following the pointer, xdotool fails.
    const ToolResult focus = Xdotool({QStringLiteral("getwindowfocus")});
    return focus.ok ? focus.output.trimmed().toUInt() : 0;
}

QString FocusIs(quint32 window, const char *what) {
    const quint32 focused = FocusedWindow();
    return focused == window ? QString()
                             : QStringLiteral("the keyboard focus is on window %1, not on %2")
                                   .arg(focused)
                                   .arg(QLatin1String(what));
}

void GiveFocus(quint32 window) {
    const ToolResult focused = Xdotool({QStringLiteral("windowfocus"), QString::number(window)});
    QVERIFY2(focused.ok, qPrintable(focused.error));
}

}  // namespace e2e
