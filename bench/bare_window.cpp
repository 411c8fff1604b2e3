// The baseline for start-up time and memory: a bare Qt window of the
// program's size and place, with nothing in it.
#include <QApplication>
#include <QWidget>

int main(int argc, char *argv[]) {
    // As the program does, so that both start Qt alike.
    qputenv("QT_ENABLE_HIGHDPI_SCALING", "0");
    QApplication app(argc, argv);
    QWidget window;
    window.setWindowTitle(QStringLiteral("Form1"));
    window.setFixedSize(624, 400);
    window.move(192, 175);
    window.show();
    return app.exec();
}
