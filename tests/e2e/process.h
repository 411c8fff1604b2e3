// The processes a test starts: the servers and the program it keeps
// running (ChildProcess), and the helper programs it runs to their end
// (RunTool).
#pragma once

#include <QByteArray>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <optional>

namespace e2e {

// Ends a process started here: politely first, then for sure.
void EndProcess(QProcess &process);

// Has the process, once started, receive SIGTERM when the test ends in any
// way, also one that runs no destructor (a crash, or Qt Test leaving at
// once on a bad option), so that no server outlives the test.
void EndsWithTest(QProcess &process);

// A process the test keeps running: it ends with the test (EndsWithTest),
// and, if it still runs when this goes, it is ended (EndProcess).
class ChildProcess : public QProcess {
public:
    ChildProcess() { EndsWithTest(*this); }
    ~ChildProcess() override { EndProcess(*this); }
};

// The path of an installed program, or empty with an error naming the
// Debian package that brings it (the set-up installs both); package null
// for a program of the build's own, given by its path.
QString Installed(const QString &program, const char *package, QString *error);

// What a helper program run to its end printed, or why it failed.
struct ToolResult {
    bool ok = false;
    int exitCode = -1;
    QByteArray output;
    QString error;
};

// Runs a helper program to its end, bounded by kWaitMs: program, found on
// PATH or given by its path (package: the Debian package that brings it,
// for the message; null for the build's own), with args, in env (the test's own where not given)
// and in directory (the test's own where empty).
ToolResult RunTool(const QString &program, const char *package, const QStringList &args,
                   const std::optional<QProcessEnvironment> &env = std::nullopt,
                   const QString &directory = QString());

}  // namespace e2e
