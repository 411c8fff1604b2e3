#include "colordialog.h"

#include <qpa/qplatformscreen.h>
#include <QColorDialog>
#include <QGuiApplication>
#include <QPointF>
#include <QScreen>
#include <QSettings>
#include <QTimer>
#include <QWindow>
#include <limits>

#include "platform.h"
#include "x11.h"

namespace vcl {

namespace {

void KeepDialogOffSettings() {
#if QT_VERSION < QT_VERSION_CHECK(6, 9, 0)
    // Workaround (Qt 6.4 to 6.8, colour picker settings): Qt's colour dialog
    // loads its custom colours from the user's "QtProject" settings the first
    // time any colour dialog is used, and writes them back when a dialog goes
    // away; from Qt 6.9 on it keeps them in memory only. This program reads
    // and writes no settings, so before that first use every settings
    // location Qt would look in is pointed at a path that can hold no file:
    // nothing is found there and nothing can be written. The program has no
    // other use for Qt's settings. The test test_settings (its case
    // qtUsesTheSeededFile) shows whether a release still uses the file.
    // Not reported upstream: it is how Qt's dialog was made before 6.9,
    // and Qt 6.9 changed it itself (musescore/MuseScore#30852 tells of the
    // change).
    static const bool done = [] {
        for (const QSettings::Format format : {QSettings::NativeFormat, QSettings::IniFormat})
            for (const QSettings::Scope scope : {QSettings::UserScope, QSettings::SystemScope})
                QSettings::setPath(format, scope, QStringLiteral("/dev/null"));
        return true;
    }();
    (void)done;
#endif
}

// The monitor nearest to a window: the one that holds the largest part of
// its frame, or, when none holds any of it, the one closest to it.
QScreen *NearestScreen(const QWidget *window) {
    const QRect frame = window->frameGeometry();
    QScreen *nearest = QGuiApplication::primaryScreen();
    long bestOverlap = 0;
    for (QScreen *screen : QGuiApplication::screens()) {
        const QRect common = screen->geometry().intersected(frame);
        const long overlap = common.isEmpty() ? 0 : long(common.width()) * common.height();
        if (overlap > bestOverlap) {
            bestOverlap = overlap;
            nearest = screen;
        }
    }
    if (bestOverlap > 0)
        return nearest;
    // How far apart two ranges along one axis are; 0 where they overlap.
    const auto gap = [](int low, int high, int areaLow, int areaHigh) -> long {
        return high < areaLow ? areaLow - high : low > areaHigh ? low - areaHigh : 0;
    };
    long bestDistance = std::numeric_limits<long>::max();
    for (QScreen *screen : QGuiApplication::screens()) {
        const QRect area = screen->geometry();
        const long dx = gap(frame.left(), frame.right(), area.left(), area.right());
        const long dy = gap(frame.top(), frame.bottom(), area.top(), area.bottom());
        if (dx * dx + dy * dy < bestDistance) {
            bestDistance = dx * dx + dy * dy;
            nearest = screen;
        }
    }
    return nearest;
}

// How many of the platform's own pixels (on X11 the X server's) make one of
// Qt's on screen: QT_SCALE_FACTOR's factor, 1 where it is not set.
qreal PlatformPixelsPerPixel(const QScreen *screen) {
    return screen->devicePixelRatio() / screen->handle()->devicePixelRatio();
}

// The margins of the frame around a shown window, where they are known, in
// the platform's pixels. On X11 they are known once the window manager has
// stated them, or at once where no window manager runs and so no window has
// a frame.
std::optional<QMargins> KnownFrame(const QWidget *widget) {
    const QWindow *window = widget ? widget->windowHandle() : nullptr;
    if (!window || !widget->isVisible())
        return std::nullopt;
    const auto platform = [window](const QMargins &logical) {
        const qreal ratio = PlatformPixelsPerPixel(window->screen());
        return QMargins(qRound(logical.left() * ratio), qRound(logical.top() * ratio),
                        qRound(logical.right() * ratio), qRound(logical.bottom() * ratio));
    };
    if (!OnX11())
        return platform(window->frameMargins());
    if (const std::optional<QMargins> extents = x11::FrameExtents(window))
        return extents;
    if (!x11::WindowManagerRuns())
        return QMargins();
    // A window manager that states no frame extents: Qt measures the frame
    // by the window's parents; none means it has not been framed yet.
    const QMargins measured = window->frameMargins();
    return measured.isNull() ? std::nullopt : std::optional<QMargins>(platform(measured));
}

}  // namespace

TColorDialog::TColorDialog(QWidget *parent) : QWidget(parent) {
    hide();
    setAttribute(Qt::WA_DontShowOnScreen);
    customColors_.fill(qRgb(255, 255, 255));
    KeepDialogOffSettings();
}

QPoint TColorDialog::Placement(const QRect &monitor, const QSize &picker) {
    return {monitor.left() + (monitor.width() - picker.width()) / 2,
            monitor.top() + (monitor.height() - picker.height()) / 3};
}

bool TColorDialog::Execute() {
    // One dialog serves every run: building Qt's colour dialog costs more
    // than the redraw that follows a choice.
    //
    // Under a desktop resolution of its own (Xft.dpi, with Qt's high-DPI
    // scaling off) the dialog's text follows it, but its colour cells and
    // spectrum keep their size: Qt's colour dialog lays its basic and custom
    // colours out as cells of 28 x 24 of its pixels, set in a class of its
    // own that no interface of Qt's reaches, and its spectrum and luminance
    // bar at fixed sizes the same way. Only Qt's high-DPI scaling makes its
    // pixels larger, and that is one factor for every window of the
    // program. Under X11 it stays off, since the window scales itself by its
    // layout's rule, and at 192 dpi that rule gives 1200 x 769 pixels, which
    // Qt's factor of 2 cannot give from whole pixels of its own: the window
    // would change. Under QT_SCALE_FACTOR, and on a scaled Wayland output,
    // the whole dialog scales as one.
    if (!dialog_) {
        dialog_ = new QColorDialog(window());
        dialog_->setOption(QColorDialog::DontUseNativeDialog);
        connect(new x11::FrameWatch(dialog_), &x11::FrameWatch::Changed, this,
                &TColorDialog::KeepPlaced);
    }
    QColorDialog &dialog = *dialog_;
    dialog.setCurrentColor(ToQColor(color_));
    // Qt keeps one set of custom colours for all its dialogs; ours is the
    // one that counts, so it is put in place for every run, and put back
    // after a cancel.
    const auto putCustomColors = [this] {
        for (int i = 0; i < kCustomColorCount; ++i)
            QColorDialog::setCustomColor(i, QColor::fromRgb(customColors_[i]));
    };
    putCustomColors();

    // The picker is placed by its outer frame, which the window manager
    // chooses and tells only after the picker is shown. Until then it is
    // taken to be the frame the picker had when last shown or, on its first
    // showing, the frame of the window it belongs to, which the window
    // manager draws alike; once told, the picker is moved if the frame
    // differs.
    dialog.adjustSize();
    const QScreen *screen = NearestScreen(window());
    ratio_ = PlatformPixelsPerPixel(screen);
    // The monitor in the platform's pixels as the platform has it: Qt's own
    // size of it is rounded to its pixels and would not give it back exactly.
    monitor_ = screen->handle()->geometry();
    readBack_ = false;
    moved_ = false;
    Place(ClientPlacement(pickerFrame_.value_or(KnownFrame(window()).value_or(QMargins()))));
    QTimer::singleShot(0, &dialog, [this, &dialog] {
        KeepPlaced();
        Q_EMIT Shown(&dialog);
    });

    const bool confirmed = dialog.exec() == QDialog::Accepted;
    // The keyboard goes back to the window the picker belongs to: not every
    // window manager hands it back when a dialog closes (XWayland's does
    // not), and where none runs nobody would.
    if (window()->isVisible())
        window()->activateWindow();
    if (confirmed) {
        color_ = FromQColor(dialog.selectedColor());
        for (int i = 0; i < kCustomColorCount; ++i)
            customColors_[i] = QColorDialog::customColor(i).rgb();
    } else {
        putCustomColors();
    }
    return confirmed;
}

QPoint TColorDialog::ClientPlacement(const QMargins &frame) const {
    return Placement(monitor_, (dialog_->size() * ratio_).grownBy(frame)) +
           QPoint(frame.left(), frame.top()) + mapDrift_;
}

void TColorDialog::Place(QPoint client) {
    placedAt_ = client;
    // The client area's own position, in Qt's pixels, which count from the
    // monitor's top left corner, the same in both: Qt then asks the window
    // manager to keep the client area there (static gravity) and to frame
    // it around.
    const QPoint corner = monitor_.topLeft();
    const QPointF logical = QPointF(client - corner) / ratio_ + corner;
    dialog_->setGeometry(QRect(logical.toPoint(), dialog_->size()));
}

void TColorDialog::KeepPlaced() {
    if (readBack_)
        return;
    const std::optional<QMargins> frame = KnownFrame(dialog_);
    if (!frame)
        return;
    pickerFrame_ = frame;
    if (const QPoint client = ClientPlacement(*frame); client != placedAt_) {
        moved_ = true;
        Place(client);
        return;
    }
    // Not every window manager puts the frame where the margins say: i3
    // frames a new window where its client area was asked to go. So once
    // the picker stands where the margins put it, its frame's real place is
    // read back, and where that is not the rule's, the picker is moved once
    // by the difference. Where the frame landed when it was mapped is kept
    // for the next opening, so that it starts in the right place.
    const QWindow *handle = dialog_->windowHandle();
    const std::optional<QRect> real = x11::FrameOnScreen(handle);
    const std::optional<QPoint> client = x11::ClientOnScreen(handle);
    if (!real || !client)
        return;
    readBack_ = true;
    const QPoint off = Placement(monitor_, real->size()) - real->topLeft();
    if (off.isNull())
        return;
    if (!moved_)
        mapDrift_ += off;
    // Directly: Qt may not have taken note yet of where the window manager
    // put the picker, and would take a move to where it asked for as no move.
    x11::MoveClient(handle, *client + off);
}

}  // namespace vcl
