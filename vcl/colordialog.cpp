#include "colordialog.h"

#include <QColorDialog>
#include <QGuiApplication>
#include <QScreen>
#include <QSettings>
#include <QTimer>
#include <limits>

namespace vcl {

namespace {

// Qt's colour dialog loads its custom colours from the user's "QtProject"
// settings the first time any colour dialog is used, and writes them back
// when a dialog goes away. This program reads and writes no settings, so
// before that first use every settings location Qt would look in is pointed
// at a path that can hold no file: nothing is found there and nothing can be
// written. The program has no other use for Qt's settings.
void KeepDialogOffSettings() {
    static const bool done = [] {
        for (const QSettings::Format format : {QSettings::NativeFormat, QSettings::IniFormat})
            for (const QSettings::Scope scope : {QSettings::UserScope, QSettings::SystemScope})
                QSettings::setPath(format, scope, QStringLiteral("/dev/null"));
        return true;
    }();
    (void)done;
}

// The monitor nearest to a window: the one holding its centre, or else the
// one whose area comes closest to it.
QScreen *NearestScreen(const QWidget *window) {
    const QPoint centre = window->frameGeometry().center();
    QScreen *nearest = QGuiApplication::primaryScreen();
    long best = std::numeric_limits<long>::max();
    for (QScreen *screen : QGuiApplication::screens()) {
        const QRect area = screen->geometry();
        const long dx = centre.x() < area.left()    ? area.left() - centre.x()
                        : centre.x() > area.right() ? centre.x() - area.right()
                                                    : 0;
        const long dy = centre.y() < area.top()      ? area.top() - centre.y()
                        : centre.y() > area.bottom() ? centre.y() - area.bottom()
                                                     : 0;
        if (dx * dx + dy * dy < best) {
            best = dx * dx + dy * dy;
            nearest = screen;
        }
    }
    return nearest;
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
    QWidget *owner = window();
    QColorDialog dialog(owner);
    dialog.setOption(QColorDialog::DontUseNativeDialog);
    dialog.setCurrentColor(ToQColor(color_));
    // Qt keeps one set of custom colours for all its dialogs; ours is the
    // one that counts, so it is put in place for every run.
    for (int i = 0; i < kCustomColorCount; ++i)
        QColorDialog::setCustomColor(i, QColor::fromRgb(customColors_[i]));

    dialog.adjustSize();
    const QScreen *screen = NearestScreen(owner);
    dialog.move(Placement(screen->geometry(), dialog.frameGeometry().size()));
    QTimer::singleShot(0, &dialog, [this, &dialog] { Q_EMIT Shown(&dialog); });

    const bool confirmed = dialog.exec() == QDialog::Accepted;
    if (confirmed) {
        color_ = FromQColor(dialog.selectedColor());
        for (int i = 0; i < kCustomColorCount; ++i)
            customColors_[i] = QColorDialog::customColor(i).rgb();
    } else {
        for (int i = 0; i < kCustomColorCount; ++i)
            QColorDialog::setCustomColor(i, QColor::fromRgb(customColors_[i]));
    }
    return confirmed;
}

}  // namespace vcl
