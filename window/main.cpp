// The program: one window that plots z = sin(y²) + x·y with its hidden
// parts removed, in colours the user can pick.
#include <QDir>
#include <QGuiApplication>
#include <QIcon>
#include <QImageReader>
#include <QPixmap>

#include "Unit1.h"
#include "vcl/application.h"

namespace {

// The icon compiled into the program at each of its sizes
// (window/icons/, a Qt resource). Each is read as the PNG it is: given a
// file alone, Qt asks every image-format plugin whether it reads it, and so
// loads them all (and libjpeg) before the first frame. A size that cannot
// be read is left out, as QIcon::addFile leaves it; test_desktop holds the
// window's icon to every size.
QIcon ProgramIcon() {
    QIcon icon;
    const QDir icons(QStringLiteral(":/icons"));
    for (const QString &name : icons.entryList(QDir::Files)) {
        QImageReader reader(icons.filePath(name), "png");
        reader.setAutoDetectImageFormat(false);
        if (const QImage image = reader.read(); !image.isNull())
            icon.addPixmap(QPixmap::fromImage(image));
    }
    return icon;
}

}  // namespace

int main(int argc, char *argv[]) {
    vcl::TApplication Application(argc, argv);
    // The desktop entry the program is started from, by its name: under
    // Wayland it is the window's app id, by which the compositor finds the
    // entry's name and icon.
    QGuiApplication::setDesktopFileName(QStringLiteral(HORIZON_PLOT_ID));
    // The icon of every window, for task bars and switchers that take it
    // from the window itself (_NET_WM_ICON under X11).
    QGuiApplication::setWindowIcon(ProgramIcon());
    Application.CreateForm<TForm1>();
    return Application.Run();
}
