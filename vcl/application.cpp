#include "application.h"

#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>
#include <optional>

#include "atspi_key_messages.h"
#include "errors.h"
#include "forms.h"
#include "platform.h"
#include "resolution.h"
#include "utf8_locale.h"
#include "wayland_teardown.h"
#include "x11.h"

namespace vcl {

TApplication::TApplication(int &argc, char **argv) {
    // Start-up that fails for want of memory ends the program in one line.
    try {
        Start(argc, argv);
    } catch (...) {
        Fail(CurrentExceptionMessage());
    }
}

void TApplication::Start(int &argc, char **argv) {
    QCoreApplication::setApplicationName(QLatin1String(kProgramName));
    UseUtf8CharacterType();
    ChoosePlatform(argc, argv);
    // Under X11 the window scales itself to the desktop's resolution by the
    // layout's own rule, so Qt's automatic high-DPI scaling must stay off
    // there, or the layout would be scaled twice. A Wayland compositor gives
    // each output a whole-number scale instead and no resolution: there Qt's
    // scaling draws the design layout at the output's own pixels.
    if (!OnWayland())
        qputenv("QT_ENABLE_HIGHDPI_SCALING", "0");

    HoldStartupMessages();
    app_ = std::make_unique<QApplication>(argc, argv);
    PassOnStartupMessages();
    DropLateKeyEventWarnings();

    BoundDialogFonts();

    // Qt's own dialogs (the colour picker, the error box's button) speak the
    // desktop's language where Qt has a translation for it, as the desktop's
    // own dialogs would; without one they stay in English.
    auto *translator = new QTranslator(app_.get());
    if (translator->load(QLocale(), QStringLiteral("qtbase"), QStringLiteral("_"),
                         QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QCoreApplication::installTranslator(translator);
}

TApplication::~TApplication() {
    forms_.clear();
    // The guard cancels a read Qt abandoned once Qt's teardown has stalled
    // (WaylandTeardownGuard), so that the waiting thread wakes and stops.
    const std::optional<WaylandTeardownGuard> guard =
        OnWayland() ? std::optional<WaylandTeardownGuard>(std::in_place) : std::nullopt;
    app_.reset();
}

int TApplication::Run() noexcept {
    try {
        if (!forms_.empty()) {
            TForm *main = forms_.front().get();
            main->show();
            // A window manager gives a window it shows the keyboard focus.
            // Where none runs (a kiosk, an X session of this program alone),
            // the focus stays with the root window and Qt takes no key for a
            // window that was never activated: the window takes the focus
            // itself, so that Enter and Space work from the start. Under a
            // window manager the focus stays its business.
            if (OnX11() && !x11::WindowManagerRuns())
                main->activateWindow();
        }
        return QApplication::exec();
    } catch (...) {
        Fail(CurrentExceptionMessage());
    }
}

}  // namespace vcl
