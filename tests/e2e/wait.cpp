#include "e2e/wait.h"

#include <QDeadlineTimer>

namespace e2e {

QString WaitFor(const std::function<QString()> &done, int ms) {
    const QDeadlineTimer deadline(ms);
    QString why = done();
    while (!why.isEmpty() && !deadline.hasExpired()) {
        QTest::qWait(25);
        why = done();
    }
    return why;
}

void ExpectSoon(const std::function<QString()> &done, int ms) {
    const QString why = WaitFor(done, ms);
    QVERIFY2(why.isEmpty(), qPrintable(why));
}

}  // namespace e2e
