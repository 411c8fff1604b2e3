#include "e2e/compositor.h"

#include <pwd.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "e2e/wait.h"

namespace e2e {

namespace {

// nobody's user and group, or null with *error.
const passwd *Nobody(QString *error) {
    const passwd *nobody = getpwnam("nobody");
    if (!nobody)
        *error = QStringLiteral("there is no user nobody to run the compositor as");
    return nobody;
}

// Hands path to nobody; false, with *error, if it cannot.
bool HandToNobody(const QString &path, QString *error) {
    const passwd *nobody = Nobody(error);
    if (!nobody)
        return false;
    if (::chown(qPrintable(path), nobody->pw_uid, nobody->pw_gid) != 0) {
        *error = QStringLiteral("cannot hand %1 to nobody").arg(path);
        return false;
    }
    return true;
}

}  // namespace

bool Compositor::Prepare(QString *error) {
    if (!runtime_.isValid()) {
        *error = QStringLiteral("no runtime directory for the compositor: %1")
                     .arg(runtime_.errorString());
        return false;
    }
    QFile::setPermissions(runtime_.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return user_ == User::Own || HandToNobody(runtime_.path(), error);
}

QString Compositor::WriteFile(const QString &name, const QByteArray &text, QString *error) {
    QFile file(runtime_.filePath(name));
    if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size()) {
        *error = QStringLiteral("cannot write %1: %2").arg(file.fileName(), file.errorString());
        return QString();
    }
    file.close();
    if (user_ == User::Nobody && !HandToNobody(file.fileName(), error))
        return QString();
    return file.fileName();
}

QProcessEnvironment Compositor::Environment() const {
    QProcessEnvironment env;
    if (user_ == User::Own) {
        env = QProcessEnvironment::systemEnvironment();
        env.remove(QStringLiteral("WAYLAND_DISPLAY"));
        env.remove(QStringLiteral("DISPLAY"));
    } else {
        env.insert(QStringLiteral("PATH"), QStringLiteral("/usr/bin:/bin"));
        env.insert(QStringLiteral("HOME"), runtime_.path());
    }
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime_.path());
    return env;
}

bool Compositor::Start(const QStringList &command, const QProcessEnvironment &env,
                       const char *package, QString *error, const QStringList &wrapper) {
    name_ = QFileInfo(command.front()).fileName();
    QStringList line = wrapper;
    if (user_ == User::Nobody) {
        const passwd *nobody = Nobody(error);
        if (!nobody)
            return false;
        line << QStringLiteral("setpriv") << QStringLiteral("--reuid=%1").arg(nobody->pw_uid)
             << QStringLiteral("--regid=%1").arg(nobody->pw_gid)
             << QStringLiteral("--clear-groups");
    }
    line += command;
    process_.setProcessEnvironment(env);
    process_.setProcessChannelMode(QProcess::MergedChannels);
    process_.start(line.front(), line.mid(1));
    if (!process_.waitForStarted(kWaitMs)) {
        *error = QStringLiteral("cannot start %1 (Debian package %2): %3")
                     .arg(name_, QLatin1String(package), process_.errorString());
        return false;
    }
    return true;
}

bool Compositor::WaitForSockets(const QStringList &patterns, QStringList *found, QString *error) {
    *error = WaitFor([&] {
        if (!Running())
            return QStringLiteral("%1 ended: %2").arg(name_, Log());
        const QDir dir(runtime_.path());
        found->clear();
        for (const QString &pattern : patterns) {
            const QStringList sockets = dir.entryList({pattern}, QDir::System);
            if (sockets.isEmpty())
                return QStringLiteral("%1 opened no socket %2: %3").arg(name_, pattern, Log());
            *found << dir.filePath(sockets.front());
        }
        return QString();
    });
    return error->isEmpty();
}

bool StartWeston(Compositor &compositor, const QString &socket, const QStringList &extra,
                 const QProcessEnvironment &env, QString *error) {
    QStringList found;
    return compositor.Start(
               QStringList{QStringLiteral("weston"), QStringLiteral("--socket=") + socket,
                           QStringLiteral("--use-pixman"), QStringLiteral("--idle-time=0")} +
                   extra,
               env, "weston", error) &&
           compositor.WaitForSockets({socket}, &found, error);
}

QString Compositor::Log() {
    log_ += QString::fromLocal8Bit(process_.readAll());
    return log_.right(2000);
}

}  // namespace e2e
