// Qt's own dialogs follow the desktop's language: the colour picker is in
// Russian on a Russian desktop and in English where the language is unset.
// Run once per language; the expected title comes as the first argument.
#include <QColorDialog>
#include <QtTest>

#include "vcl/application.h"
#include "window/Unit1.h"

class TestLanguage : public QObject {
    Q_OBJECT

public:
    TestLanguage(vcl::TApplication &application, QString expectedTitle)
        : application_(application), expectedTitle_(std::move(expectedTitle)) {}

private Q_SLOTS:
    void pickerSpeaksTheDesktopsLanguage() {
        TForm1 *form = application_.CreateForm<TForm1>();
        QString title;
        connect(form->ColorDialog1, &vcl::TColorDialog::Shown, this,
                [&title](QColorDialog *dialog) {
                    title = dialog->windowTitle();
                    dialog->reject();
                });
        QTest::mouseClick(form->StaticText3, Qt::LeftButton);
        QCOMPARE(title, expectedTitle_);
    }

private:
    vcl::TApplication &application_;
    QString expectedTitle_;
};

int main(int argc, char *argv[]) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: test_language EXPECTED_PICKER_TITLE [Qt Test options]\n");
        return 2;
    }
    const QString expected = QString::fromUtf8(argv[1]);
    vcl::TApplication application(argc, argv);
    TestLanguage test(application, expected);
    QStringList arguments = QCoreApplication::arguments();
    arguments.removeAt(1);
    return QTest::qExec(&test, arguments);
}

#include "test_language.moc"
