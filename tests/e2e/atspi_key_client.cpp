// A Qt Widgets client of the tests' own, with nothing of the program in it,
// that shows what Qt prints when the accessibility registry answers a key
// event late (canary_atspi_late_key.py): one window, "atspi key canary",
// which takes the keyboard itself, as no window manager runs.
#include <QApplication>
#include <QTimer>
#include <QWidget>

int main(int argc, char *argv[]) {
    QApplication app(argc, argv);
    QWidget window;
    window.setWindowTitle(QStringLiteral("atspi key canary"));
    window.setFocusPolicy(Qt::StrongFocus);
    window.resize(200, 100);
    window.show();
    QTimer::singleShot(0, &window, [&window] { window.activateWindow(); });
    return app.exec();
}
