// A Qt Widgets client of the tests' own, with nothing of the program in it,
// that shows how Qt's xcb platform delivers a key held down
// (canary_xcb.cpp). Its window, named "xcb key repeat canary", takes
// the keyboard focus and prints one line on standard output for each key
// event it gets, as the event reached the widget:
//
//   focus
//   press|release KEY AUTOREPEAT TIMESTAMP
//
// KEY is Qt's key code, AUTOREPEAT 1 where Qt marked the event as an
// auto-repeat, else 0, and TIMESTAMP the X server's time of the event in
// milliseconds.
//
// It reaches the X server through a go-between of its own
// (x11_release_splitter.h), which hands it each key release on its own and
// the press the server sent with it only once the release has reached the
// widget: Qt has to tell the two events of a repeat apart from what it has
// read by then, whatever the machine's load. The go-between adds its own
// lines, "split TIME" and "unhandled TIME".
#include <QApplication>
#include <QKeyEvent>
#include <QWidget>
#include <cstdio>
#include <string>

#include "e2e/x11_release_splitter.h"

namespace {

class KeyLog : public QWidget {
public:
    explicit KeyLog(e2e::ReleaseSplitter &splitter) : splitter_(splitter) {
        setWindowTitle(QStringLiteral("xcb key repeat canary"));
        setFocusPolicy(Qt::StrongFocus);
        resize(200, 100);
    }

protected:
    void focusInEvent(QFocusEvent *event) override {
        QWidget::focusInEvent(event);
        std::printf("focus\n");
        std::fflush(stdout);
    }
    void keyPressEvent(QKeyEvent *event) override { Print("press", *event); }
    void keyReleaseEvent(QKeyEvent *event) override {
        Print("release", *event);
        splitter_.Handled();
    }

private:
    e2e::ReleaseSplitter &splitter_;

    static void Print(const char *what, const QKeyEvent &event) {
        std::printf("%s %d %d %llu\n", what, event.key(), event.isAutoRepeat() ? 1 : 0,
                    static_cast<unsigned long long>(event.timestamp()));
        std::fflush(stdout);
    }
};

}  // namespace

int main(int argc, char *argv[]) {
    e2e::ReleaseSplitter splitter;
    if (std::string error; !splitter.Start(&error)) {
        std::fprintf(stderr, "xcb_key_repeat_client: %s\n", error.c_str());
        return 1;
    }
    // The go-between passes bytes only, not the descriptors that Qt's shared
    // memory images send along with them.
    qputenv("QT_XCB_NO_MITSHM", "1");
    QApplication app(argc, argv);
    KeyLog window(splitter);
    window.show();
    return QApplication::exec();
}
