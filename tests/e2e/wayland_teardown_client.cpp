// A Qt Wayland client of the tests' own, with nothing of the program in it:
// it shows a window and quits as soon as the window is first painted, from
// events the main thread has just read and dispatched, so that its
// teardown begins right after the main thread prepared a read for Qt's
// event thread. Then it ends as any Qt program does, with no guard.
#include <QGuiApplication>
#include <QRasterWindow>
#include <QTimer>
#include <cstdio>

namespace {

class QuitOnPaint : public QRasterWindow {
protected:
    void paintEvent(QPaintEvent *) override { QTimer::singleShot(0, qApp, &QGuiApplication::quit); }
};

}  // namespace

int main(int argc, char *argv[]) {
    QGuiApplication app(argc, argv);
    QuitOnPaint window;
    window.resize(200, 100);
    window.show();
    const int status = QGuiApplication::exec();
    // The test tells a stalled teardown from a client that never got this far.
    std::fprintf(stderr, "event loop ended\n");
    std::fflush(stderr);
    return status;
}
