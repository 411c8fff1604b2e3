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
#include <QApplication>
#include <QKeyEvent>
#include <QWidget>
#include <cstdio>

namespace {

class KeyLog : public QWidget {
public:
    KeyLog() {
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
    void keyReleaseEvent(QKeyEvent *event) override { Print("release", *event); }

private:
    static void Print(const char *what, const QKeyEvent &event) {
        std::printf("%s %d %d %llu\n", what, event.key(), event.isAutoRepeat() ? 1 : 0,
                    static_cast<unsigned long long>(event.timestamp()));
        std::fflush(stdout);
    }
};

}  // namespace

int main(int argc, char *argv[]) {
    QApplication app(argc, argv);
    KeyLog window;
    window.show();
    return QApplication::exec();
}
