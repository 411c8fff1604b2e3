// Qt's own dialogs follow the desktop's language: the colour picker's title
// is Qt's Russian on a Russian desktop and Qt's English where the language
// is unset, and the error box's one button is Qt's too (its Russian keeps
// "OK"), never a caption of the program's own. Run once per language; the
// expected picker title and button caption come as the first two arguments.
#include <QColorDialog>
#include <QtTest>

#include "support/error_box.h"
#include "vcl/application.h"
#include "vcl/errors.h"
#include "window/Unit1.h"

class TestLanguage : public QObject {
    Q_OBJECT

public:
    TestLanguage(vcl::TApplication &application, QString pickerTitle, QString boxButton)
        : application_(application),
          pickerTitle_(std::move(pickerTitle)),
          boxButton_(std::move(boxButton)) {}

private Q_SLOTS:
    void pickerSpeaksTheDesktopsLanguage();
    void errorBoxSpeaksTheDesktopsLanguage();

private:
    vcl::TApplication &application_;
    QString pickerTitle_;
    QString boxButton_;
};

void TestLanguage::pickerSpeaksTheDesktopsLanguage() {
    TForm1 *form = application_.CreateForm<TForm1>();
    QString title;
    connect(form->ColorDialog1, &vcl::TColorDialog::Shown, this, [&title](QColorDialog *dialog) {
        title = dialog->windowTitle();
        dialog->reject();
    });
    QTest::mouseClick(form->StaticText3, Qt::LeftButton);
    QCOMPARE(title, pickerTitle_);
}

void TestLanguage::errorBoxSpeaksTheDesktopsLanguage() {
    const ErrorBoxWatcher watcher;
    vcl::ShowError("Ошибка");
    QCOMPARE(watcher.Seen().size(), 1);
    QCOMPARE(watcher.Seen().front().captions, QStringList{boxButton_});
}

int main(int argc, char *argv[]) {
    if (argc < 3) {
        std::fprintf(stderr,
                     "usage: test_language PICKER_TITLE ERROR_BOX_BUTTON [Qt Test options]\n");
        return 2;
    }
    const QString title = QString::fromUtf8(argv[1]);
    const QString button = QString::fromUtf8(argv[2]);
    vcl::TApplication application(argc, argv);
    TestLanguage test(application, title, button);
    QStringList arguments = QCoreApplication::arguments();
    arguments.remove(1, 2);
    return QTest::qExec(&test, arguments);
}

#include "test_language.moc"
