// Qt Wayland clients of the tests' own, with nothing of the program in
// them, that show whether a fault of Qt's Wayland client is still there
// (canary_wayland.cpp). The first argument says which:
//
// teardown: shows a window; once it is first painted, arms the teardown
//   probe preloaded into it (wayland_teardown_probe.cpp), and quits once the
//   probe holds Qt's event thread at a wake, the main thread having
//   prepared a read for it; then ends as any Qt program does.
// maximise: shows a window of fixed size and asks to be maximised; prints
//   "painted WxH" with the size its first painting since then hands the
//   compositor, and the window's size once it has been shown maximised;
//   then quits.
#include <dlfcn.h>
#include <QApplication>
#include <QEvent>
#include <QRasterWindow>
#include <QTimer>
#include <QWidget>
#include <cstdio>
#include <cstring>

namespace {

// The probe's two calls, or null where it is not preloaded.
struct Probe {
    void (*arm)() = reinterpret_cast<void (*)()>(dlsym(RTLD_DEFAULT, "wayland_teardown_probe_arm"));
    int (*held)() = reinterpret_cast<int (*)()>(dlsym(RTLD_DEFAULT, "wayland_teardown_probe_held"));
};

// Once first painted, arms the probe and looks again and again until it
// holds Qt's event thread, then quits. It paints nothing more meanwhile: a
// painting may wait for the compositor to let a buffer go, and with the
// event thread held no answer would be read.
class QuitOnceHeld : public QRasterWindow {
public:
    explicit QuitOnceHeld(const Probe &probe) : probe_(probe) {
        look_.setInterval(1);
        QObject::connect(&look_, &QTimer::timeout, [this] {
            if (probe_.held())
                QGuiApplication::quit();
        });
    }

protected:
    void paintEvent(QPaintEvent *) override {
        if (look_.isActive())
            return;
        probe_.arm();
        look_.start();
    }

private:
    const Probe &probe_;
    QTimer look_;
};

int Teardown() {
    const Probe probe;
    if (!probe.arm || !probe.held) {
        std::fprintf(stderr, "the teardown probe is not preloaded\n");
        return 2;
    }
    QuitOnceHeld window(probe);
    window.resize(200, 100);
    window.show();
    const int status = QGuiApplication::exec();
    // The test tells a stalled teardown from a client that never got this far.
    std::fprintf(stderr, "event loop ended\n");
    std::fflush(stderr);
    return status;
}

// Once maximised, paints and then waits for the compositor to have handled
// everything asked of it so far (QGuiApplication::sync: a round trip), a
// few times over: the compositor's answer to the maximise comes in one of
// the first rounds, Qt applies it, and the next painting is one the
// compositor may refuse, which it has said by the end of that round.
class MaximisedPaints : public QWidget {
protected:
    void changeEvent(QEvent *event) override {
        QWidget::changeEvent(event);
        if (event->type() == QEvent::WindowStateChange && isMaximized() && rounds_ < 0) {
            rounds_ = 0;
            update();
        }
    }
    void paintEvent(QPaintEvent *) override {
        if (rounds_ < 0 || waiting_)
            return;
        // The size the first painting since the maximise hands the
        // compositor, said before Qt sends it: the compositor may end the
        // client for it before the client reads why.
        if (rounds_ == 0) {
            std::printf("painted %dx%d\n", width(), height());
            std::fflush(stdout);
        }
        waiting_ = true;
        QTimer::singleShot(0, this, [this] {
            QGuiApplication::sync();
            // After whatever the round trip brought has been handled.
            QTimer::singleShot(0, this, [this] {
                waiting_ = false;
                if (++rounds_ < kRounds) {
                    update();
                    return;
                }
                std::printf("%dx%d\n", width(), height());
                std::fflush(stdout);
                QApplication::quit();
            });
        });
    }

private:
    static constexpr int kRounds = 10;
    int rounds_ = -1;  // since the window was maximised; -1 before
    bool waiting_ = false;
};

int Maximise() {
    MaximisedPaints window;
    window.setFixedSize(300, 200);
    window.show();
    QTimer::singleShot(0, &window, [&window] { window.showMaximized(); });
    return QApplication::exec();
}

}  // namespace

int main(int argc, char *argv[]) {
    QApplication app(argc, argv);
    if (argc == 2 && std::strcmp(argv[1], "teardown") == 0)
        return Teardown();
    if (argc == 2 && std::strcmp(argv[1], "maximise") == 0)
        return Maximise();
    std::fprintf(stderr, "usage: %s teardown|maximise\n", argv[0]);
    return 2;
}
