#include "application.h"

#include <QLibraryInfo>
#include <QLocale>
#include <QMessageBox>
#include <QScreen>
#include <QStringList>
#include <QTranslator>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <new>

#include "forms.h"

namespace vcl {

namespace {

// While the windowing system starts, Qt's messages are held back: if it
// cannot start, Qt would print several lines and abort with a core dump;
// instead the user gets one line and status 1. If it does start, the held
// messages are passed on unchanged.
struct StartupMessages {
    QtMessageHandler previous = nullptr;
    QList<QPair<QtMsgType, QString>> held;
};

StartupMessages &Startup() {
    static StartupMessages messages;
    return messages;
}

[[noreturn]] void FailToStart(const QString &fatal) {
    const QByteArray display = qgetenv("DISPLAY");
    bool noDisplay = display.isEmpty();
    for (const auto &[type, text] : Startup().held)
        noDisplay = noDisplay || text.contains(QLatin1String("could not connect to display"));
    const QString line =
        noDisplay
            ? display.isEmpty()
                  ? QStringLiteral("нет дисплея: переменная DISPLAY не задана, окно открыть негде")
                  : QStringLiteral("нет доступа к дисплею «%1», окно открыть негде")
                        .arg(QString::fromLocal8Bit(display))
            : QStringLiteral("не удалось запустить оконную систему: %1")
                  .arg(fatal.section(QLatin1Char('\n'), 0, 0));
    std::fprintf(stderr, "%s: %s\n", qPrintable(QCoreApplication::applicationName()),
                 line.toLocal8Bit().constData());
    std::fflush(stderr);
    std::_Exit(1);
}

void HoldStartupMessage(QtMsgType type, const QMessageLogContext &, const QString &text) {
    if (type == QtFatalMsg)
        FailToStart(text);
    Startup().held.append({type, text});
}

}  // namespace

TApplication::TApplication(int &argc, char **argv) {
    // Start-up that fails for want of memory ends the program in one line.
    try {
        Start(argc, argv);
    } catch (...) {
        FailOnCurrentException();
    }
}

void TApplication::Start(int &argc, char **argv) {
    // The window scales itself to the desktop's resolution by the layout's
    // own rule, so Qt's automatic high-DPI scaling must stay off, or the
    // layout would be scaled twice.
    qputenv("QT_ENABLE_HIGHDPI_SCALING", "0");
    QCoreApplication::setApplicationName(QStringLiteral("horizon-plot"));

    Startup().previous = qInstallMessageHandler(HoldStartupMessage);
    app_ = std::make_unique<QApplication>(argc, argv);
    qInstallMessageHandler(Startup().previous);
    const QMessageLogContext context;
    for (const auto &[type, text] : std::as_const(Startup().held))
        qt_message_output(type, context, text);
    Startup().held.clear();

    BoundDialogFonts();

    // Qt's own dialogs (the colour picker, the error box's button) speak the
    // desktop's language where Qt has a translation for it, as the desktop's
    // own dialogs would; without one they stay in English.
    auto *translator = new QTranslator(app_.get());
    if (translator->load(QLocale(), QStringLiteral("qtbase"), QStringLiteral("_"),
                         QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QCoreApplication::installTranslator(translator);
}

void TApplication::BoundDialogFonts() {
    // Qt's own dialogs (the error box, the colour picker) size their text in
    // points from the desktop's resolution. Where that resolution is out of
    // the range the window is fitted to, their font is sized for the nearer
    // end of the range instead, as the window's is.
    const QScreen *screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const double ppi = screen->logicalDotsPerInchY();
    const int bounded = BoundedResolution(ppi);
    if (ppi >= kMinPixelsPerInch && ppi <= kMaxPixelsPerInch)
        return;
    QFont font = QApplication::font();
    const double points = font.pointSizeF() > 0 ? font.pointSizeF() : 9.0;
    font.setPixelSize(std::max(1, int(std::lround(points * bounded / 72.0))));
    QApplication::setFont(font);
}

TApplication::~TApplication() {
    forms_.clear();
    app_.reset();
}

void TApplication::AdoptForm(TForm *form) {
    form->DoCreate();
}

int TApplication::Run() noexcept {
    try {
        if (!forms_.empty())
            forms_.front()->show();
        return QApplication::exec();
    } catch (...) {
        FailOnCurrentException();
    }
}

void TApplication::FailOnCurrentException() noexcept {
    try {
        throw;
    } catch (const std::bad_alloc &) {
        Fail("Не хватает памяти");
    } catch (const std::exception &e) {
        Fail(e.what());
    } catch (...) {
        Fail("Неизвестная ошибка");
    }
}

namespace {

TApplication::ErrorBoxHook errorBoxHook = nullptr;

}  // namespace

void TApplication::SetErrorBoxHook(ErrorBoxHook hook) noexcept {
    errorBoxHook = hook;
}

void TApplication::ShowException(const std::exception &e) noexcept {
    ShowError(e.what());
}

void TApplication::ShowError(const char *utf8Message) noexcept {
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

void TApplication::Fail(const char *utf8Message) noexcept {
    // The message as it was raised, in UTF-8: converting it to the locale's
    // encoding would need memory that may be gone.
    std::fputs("horizon-plot: ", stderr);
    std::fputs(utf8Message, stderr);
    std::fputs("\n", stderr);
    std::fflush(stderr);
    std::_Exit(1);
}

}  // namespace vcl
