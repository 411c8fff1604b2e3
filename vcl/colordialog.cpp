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
    if (!dialog_) {
        dialog_ = new QColorDialog(window());
        dialog_->setOption(QColorDialog::DontUseNativeDialog);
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

    dialog.adjustSize();
    const QScreen *screen = NearestScreen(window());
    dialog.move(Placement(screen->geometry(), dialog.frameGeometry().size()));
    QTimer::singleShot(0, &dialog, [this, &dialog] { Q_EMIT Shown(&dialog); });

    const bool confirmed = dialog.exec() == QDialog::Accepted;
    if (confirmed) {
        color_ = FromQColor(dialog.selectedColor());
        for (int i = 0; i < kCustomColorCount; ++i)
            customColors_[i] = QColorDialog::customColor(i).rgb();
    } else {
        putCustomColors();
    }
    return confirmed;
}

}  // namespace vcl
