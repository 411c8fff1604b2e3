// How an end-to-end helper fails a test, and how a test waits for a
// condition: asked again and again, up to a deadline.
#pragma once

#include <QString>
#include <QTest>
#include <functional>

namespace e2e {

// How a helper fails a test: it fails it with Qt Test's own checks
// (QVERIFY2, QFAIL), and its caller, wrapped in CHECKED, stops there. A
// condition asked again and again (WaitFor, ExpectSoon) instead returns why
// it does not hold yet, empty once it does.
#define CHECKED(call)                   \
    do {                                \
        call;                           \
        if (QTest::currentTestFailed()) \
            return;                     \
    } while (false)

// Every wait on the X server or the program ends after this long, counted
// from when what it waits for could first happen. It is the limit for the
// slowest build the suite runs, the sanitizers', on two busy cores; a wait
// that holds ends as soon as it holds, so only a failure takes this long.
inline constexpr int kWaitMs = 20000;

// Keeps calling done() until it returns an empty string or ms are up,
// handling events in between; returns the last answer, empty when done.
QString WaitFor(const std::function<QString()> &done, int ms = kWaitMs);

// WaitFor that fails the calling test with done()'s last answer if ms run
// out (use CHECKED).
void ExpectSoon(const std::function<QString()> &done, int ms = kWaitMs);

}  // namespace e2e
