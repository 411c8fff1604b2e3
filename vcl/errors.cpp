#include "errors.h"

#include <QApplication>
#include <QMessageBox>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <new>

namespace vcl {

namespace {

ErrorBoxHook errorBoxHook = nullptr;

}  // namespace

void WriteMessageLine(const char *utf8Message) noexcept {
    // The message as it was raised: converting it to the locale's encoding
    // would need memory that may be gone.
    std::fputs(kProgramName, stderr);
    std::fputs(": ", stderr);
    std::fputs(utf8Message, stderr);
    std::fputs("\n", stderr);
    std::fflush(stderr);
}

void Fail(const char *utf8Message) noexcept {
    WriteMessageLine(utf8Message);
    std::_Exit(1);
}

const char *CurrentExceptionMessage() noexcept {
    // Rethrown, the exception stays the one the caller's catch block holds,
    // so what() stays valid while that block runs.
    try {
        throw;
    } catch (const std::bad_alloc &) {
        return "Не хватает памяти";
    } catch (const std::exception &e) {
        return e.what();
    } catch (...) {
        return "Неизвестная ошибка";
    }
}

void SetErrorBoxHook(ErrorBoxHook hook) noexcept {
    errorBoxHook = hook;
}

void ShowError(const char *utf8Message) noexcept {
    try {
        if (errorBoxHook)
            errorBoxHook();
        QMessageBox box(QMessageBox::Critical, QCoreApplication::applicationName(),
                        QString::fromUtf8(utf8Message), QMessageBox::Ok,
                        QApplication::activeWindow());
        box.exec();
    } catch (...) {
        Fail(utf8Message);
    }
}

}  // namespace vcl
