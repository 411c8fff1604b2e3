// The program reads and writes no settings. Qt's colour dialog would load
// its custom colours from the user's "QtProject" settings on first use and
// save them there when a dialog goes away, so each case runs a child process
// with a configuration home seeded with such a file, and looks at the file
// again after the child has gone, exit handlers and all.
#include <QColorDialog>
#include <QDirIterator>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>
#include <array>
#include <cstdio>

#include "support/picker_buttons.h"
#include "vcl/application.h"
#include "window/Unit1.h"

namespace {

constexpr int kCount = vcl::TColorDialog::kCustomColorCount;
constexpr int kEditedSlot = 3;
constexpr QRgb kEdited = 0xFF1E90FFu;

// The custom colours the seeded file holds: none of them white.
QRgb Seeded(int i) {
    return qRgb(10 + 10 * i, 200 - 5 * i, 40 + 3 * i);
}

QByteArray SeededFile() {
    QByteArray text = "[Qt]\n";
    for (int i = 0; i < kCount; ++i)
        text +=
            "customColors\\" + QByteArray::number(i) + '=' + QByteArray::number(Seeded(i)) + '\n';
    return text;
}

QString ConfigFile() {
    return qEnvironmentVariable("XDG_CONFIG_HOME") + QStringLiteral("/QtProject.conf");
}

QByteArray ReadAll(const QString &path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

// Every entry under dir, hidden ones too, with size and modification time.
QStringList Listing(const QString &dir) {
    QStringList entries;
    QDirIterator it(dir, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        const QFileInfo info = it.fileInfo();
        entries << QStringLiteral("%1 %2 %3")
                       .arg(QDir(dir).relativeFilePath(info.filePath()))
                       .arg(info.size())
                       .arg(info.lastModified().toMSecsSinceEpoch());
    }
    entries.sort();
    return entries;
}

QString Hexes(const std::array<QRgb, kCount> &colours) {
    QStringList out;
    for (QRgb c : colours)
        out << QString::number(c, 16);
    return out.join(QLatin1Char(' '));
}

int Fail(const QString &what) {
    std::fprintf(stderr, "%s\n", qPrintable(what));
    return 1;
}

// Child: a bare Qt colour dialog, without the program's component. Prints
// the custom colours Qt started with, edits one and closes the dialog.
int RunBareDialog(int argc, char **argv) {
    QApplication app(argc, argv);
    std::array<QRgb, kCount> seen{};
    for (int i = 0; i < kCount; ++i)
        seen[std::size_t(i)] = QColorDialog::customColor(i).rgba();
    {
        QColorDialog dialog;
        QColorDialog::setCustomColor(kEditedSlot, QColor::fromRgba(kEdited));
    }
    std::printf("%s\n", qPrintable(Hexes(seen)));
    return 0;
}

// Child: the program's window; a click on a swatch opens the picker, one
// custom colour is edited there and a colour confirmed.
int RunProgram(int argc, char **argv) {
    const QByteArray before = ReadAll(ConfigFile());
    const QString configHome = qEnvironmentVariable("XDG_CONFIG_HOME");
    const QStringList listed = Listing(configHome);
    {
        vcl::TApplication application(argc, argv);
        TForm1 *form = application.CreateForm<TForm1>();
        form->show();
        if (!QTest::qWaitForWindowExposed(form))
            return Fail(QStringLiteral("the window did not appear"));

        int openings = 0;
        std::array<QRgb, kCount> seen{};
        QObject::connect(form->ColorDialog1, &vcl::TColorDialog::Shown, form->ColorDialog1,
                         [&](QColorDialog *dialog) {
                             ++openings;
                             for (int i = 0; i < kCount; ++i)
                                 seen[std::size_t(i)] = QColorDialog::customColor(i).rgba();
                             QColorDialog::setCustomColor(kEditedSlot, QColor::fromRgba(kEdited));
                             dialog->setCurrentColor(QColor(255, 0, 0));
                             PressPickerButton(*dialog, QDialogButtonBox::Ok);
                         });
        const vcl::TStaticText *label = form->StaticText3;
        QTest::mouseClick(form->windowHandle(), Qt::LeftButton, {},
                          label->mapTo(form, label->rect().center()));

        if (openings != 1)
            return Fail(QStringLiteral("the picker opened %1 times").arg(openings));
        for (int i = 0; i < kCount; ++i)
            if (seen[std::size_t(i)] != 0xFFFFFFFFu)
                return Fail(
                    QStringLiteral("the picker opened with custom colours %1, not all unset%2")
                        .arg(Hexes(seen), seen[0] == Seeded(0)
                                              ? QStringLiteral(": read from the settings file")
                                              : QString()));
        if (form->StaticText3->Color() != vcl::RGB(255, 0, 0))
            return Fail(QStringLiteral("the confirmed colour was not taken"));
        if (form->ColorDialog1->CustomColors()[kEditedSlot] != kEdited)
            return Fail(QStringLiteral("the edited custom colour was not kept"));
    }
    // The window is gone.
    if (ReadAll(ConfigFile()) != before)
        return Fail(QStringLiteral("the settings file changed while the program ran"));
    if (Listing(configHome) != listed)
        return Fail(QStringLiteral("the configuration home changed while the program ran: %1")
                        .arg(Listing(configHome).join(QStringLiteral(", "))));
    return 0;
}

// A configuration home and a home of their own, seeded with the settings
// file, for one child process.
struct SeededHome {
    QTemporaryDir dir;
    QString config;

    bool Make() {
        if (!dir.isValid())
            return false;
        config = dir.filePath(QStringLiteral("config"));
        if (!QDir().mkpath(config) || !QDir().mkpath(dir.filePath(QStringLiteral("home"))))
            return false;
        QFile file(config + QStringLiteral("/QtProject.conf"));
        return file.open(QIODevice::WriteOnly) && file.write(SeededFile()) == SeededFile().size();
    }

    QByteArray File() const { return ReadAll(config + QStringLiteral("/QtProject.conf")); }

    // Runs this test's executable in the given child mode; empty when it
    // ended well, else what went wrong.
    QString Run(const QString &mode, QByteArray *output) const {
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), config);
        env.insert(QStringLiteral("HOME"), dir.filePath(QStringLiteral("home")));
        child.setProcessEnvironment(env);
        child.start(QCoreApplication::applicationFilePath(), {mode});
        if (!child.waitForFinished(60000))
            return QStringLiteral("the child did not finish: %1").arg(child.errorString());
        *output = child.readAllStandardOutput();
        if (child.exitStatus() != QProcess::NormalExit || child.exitCode() != 0)
            return QStringLiteral("the child failed (status %1): %2")
                .arg(child.exitCode())
                .arg(QString::fromLocal8Bit(child.readAllStandardError()));
        return {};
    }
};

}  // namespace

class TestSettings : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void qtUsesTheSeededFile();
    void pickerLeavesSettingsAlone();
};

void TestSettings::qtUsesTheSeededFile() {
    // Without the program's component, Qt before 6.9 reads the seeded
    // colours and rewrites the file (the seeding is where Qt looks), and
    // the program keeps Qt off the settings (vcl/colordialog.cpp); from 6.9
    // on Qt leaves the file alone by itself, and the program does nothing.
    SeededHome home;
    QVERIFY(home.Make());
    QByteArray output;
    const QString failure = home.Run(QStringLiteral("--bare"), &output);
    QVERIFY2(failure.isEmpty(), qPrintable(failure));
    const QString version = QLatin1String(qVersion());
#if QT_VERSION < QT_VERSION_CHECK(6, 9, 0)
    std::array<QRgb, kCount> seeded{};
    for (int i = 0; i < kCount; ++i)
        seeded[std::size_t(i)] = Seeded(i);
    QVERIFY2(QString::fromLatin1(output.trimmed()) == Hexes(seeded) &&
                 home.File() != SeededFile() &&
                 home.File().contains("customColors\\3=" + QByteArray::number(kEdited)),
             qPrintable(QStringLiteral("Qt %1 leaves the settings alone: KeepDialogOffSettings "
                                       "in vcl/colordialog.cpp is needed before it only")
                            .arg(version)));
#else
    std::array<QRgb, kCount> unset{};
    unset.fill(0xFFFFFFFFu);
    QVERIFY2(QString::fromLatin1(output.trimmed()) == Hexes(unset) && home.File() == SeededFile(),
             qPrintable(QStringLiteral("Qt %1 uses the settings file: KeepDialogOffSettings in "
                                       "vcl/colordialog.cpp must keep it off on this release too")
                            .arg(version)));
#endif
}

void TestSettings::pickerLeavesSettingsAlone() {
    const QString system = QStringLiteral("/etc/xdg");
    const QStringList systemBefore = Listing(system);
    SeededHome home;
    QVERIFY(home.Make());
    const QStringList before = Listing(home.config);

    QByteArray output;
    const QString failure = home.Run(QStringLiteral("--program"), &output);
    QVERIFY2(failure.isEmpty(), qPrintable(failure));

    // After the process has ended, exit handlers included.
    QCOMPARE(home.File(), SeededFile());
    QCOMPARE(Listing(home.config), before);
    QCOMPARE(Listing(system), systemBefore);
}

int main(int argc, char **argv) {
    if (argc > 1 && qstrcmp(argv[1], "--bare") == 0)
        return RunBareDialog(argc, argv);
    if (argc > 1 && qstrcmp(argv[1], "--program") == 0)
        return RunProgram(argc, argv);
    QCoreApplication app(argc, argv);
    TestSettings test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "test_settings.moc"
