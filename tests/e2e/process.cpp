#include "e2e/process.h"

#include <sys/prctl.h>

#include <QFileInfo>
#include <QStandardPaths>
#include <csignal>

#include "e2e/wait.h"

namespace e2e {

void EndProcess(QProcess &process) {
    if (process.state() == QProcess::NotRunning)
        return;
    process.terminate();
    if (!process.waitForFinished(kWaitMs)) {
        process.kill();
        process.waitForFinished(kWaitMs);
    }
}

void EndsWithTest(QProcess &process) {
    process.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
}

QString Installed(const QString &program, const char *package, QString *error) {
    const QString path = QStandardPaths::findExecutable(program);
    if (path.isEmpty())
        *error = package ? QStringLiteral(
                               "%1 is not installed (Debian package %2; `make setup-test` "
                               "installs it)")
                               .arg(program, QLatin1String(package))
                         : QStringLiteral("%1 is not built (`make build` builds it)").arg(program);
    return path;
}

ToolResult RunTool(const QString &program, const char *package, const QStringList &args,
                   const std::optional<QProcessEnvironment> &env, const QString &directory) {
    ToolResult result;
    const QString path = Installed(program, package, &result.error);
    if (path.isEmpty())
        return result;
    QProcess process;
    if (env)
        process.setProcessEnvironment(*env);
    process.setWorkingDirectory(directory);
    process.start(path, args);
    const QString command =
        (QStringList{QFileInfo(program).fileName()} + args).join(QLatin1Char(' '));
    if (!process.waitForFinished(kWaitMs)) {
        result.error =
            process.error() == QProcess::FailedToStart
                ? QStringLiteral("cannot start %1: %2").arg(path, process.errorString())
                : QStringLiteral("%1 did not finish within %2 s").arg(command).arg(kWaitMs / 1000);
        process.kill();
        process.waitForFinished(kWaitMs);
        return result;
    }
    result.output = process.readAllStandardOutput();
    result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    result.ok = result.exitCode == 0;
    if (!result.ok)
        result.error = QStringLiteral("%1 failed (status %2): %3")
                           .arg(command)
                           .arg(result.exitCode)
                           .arg(QString::fromLocal8Bit(process.readAllStandardError()).trimmed());
    return result;
}

}  // namespace e2e
