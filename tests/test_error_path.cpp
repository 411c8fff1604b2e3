// When the error box itself cannot be built, or a failure escapes where no
// box can show it, the program ends with one line on standard error that
// holds the original message, and status 1: never an uncaught exception,
// an abort and a core dump.
//
// Each case runs in a child process, this same executable started with
// "--child CASE", since the path under test ends the process.
#include <QProcess>
#include <QtTest>
#include <cstring>
#include <new>

#include "support/seam_form.h"
#include "vcl/application.h"

namespace {

const char *const kChildFlag = "--child";

// The case a child process plays; its form reads it when it is built.
QString childCase;

// The tests' form with the layout of the child's case, built as the program
// builds its window (TApplication::CreateForm): its click handler runs out
// of memory, and where the case says so its creation handler fails or its
// layout lacks the label it publishes.
class ChildCaseForm : public SeamForm {
public:
    ChildCaseForm() : SeamForm(ForCase(childCase)) {}

private:
    static Layout ForCase(const QString &play) {
        if (play == QLatin1String("layout-mismatch"))
            return {.component = Component::Missing};
        if (play == QLatin1String("create-fails"))
            return {.onCreate = "FailStd", .onClick = "FailAlloc"};
        return {.onClick = "FailAlloc"};
    }
};

// The seam: the error box cannot be built.
void ErrorBoxOutOfMemory() {
    throw std::bad_alloc();
}

int RunChild(int argc, char *argv[]) {
    vcl::TApplication application(argc, argv);
    // Dismisses the box as a user would, once it is up, however long that
    // takes.
    QTimer dismiss;
    if (childCase != QLatin1String("box-built")) {
        vcl::SetErrorBoxHook(ErrorBoxOutOfMemory);
    } else {
        QObject::connect(&dismiss, &QTimer::timeout, [&dismiss] {
            if (QWidget *box = QApplication::activeModalWidget()) {
                box->close();
                dismiss.stop();
            }
        });
        dismiss.start(10);
    }
    ChildCaseForm *form = application.CreateForm<ChildCaseForm>();
    form->show();
    if (!QTest::qWaitForWindowExposed(form))
        return 3;
    QTest::mouseClick(form->Label1, Qt::LeftButton);
    // Only a box that was built and closed comes back here.
    std::fputs("carried on\n", stdout);
    return 0;
}

}  // namespace

class TestErrorPath : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void endsWithOneLine_data();
    void endsWithOneLine();
};

void TestErrorPath::endsWithOneLine_data() {
    QTest::addColumn<QString>("play");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("err");
    QTest::addColumn<QString>("out");

    QTest::newRow("allocation failure in a click handler, no box")
        << "click-fails" << 1 << "horizon-plot: Не хватает памяти\n"
        << "";
    QTest::newRow("failure in the creation handler, no box")
        << "create-fails" << 1 << "horizon-plot: Не удалось построить график\n"
        << "";
    QTest::newRow("layout that does not match the window")
        << "layout-mismatch" << 1
        << "horizon-plot: В макете окна SeamForm нет компонента Label1 типа vcl::TStaticText\n"
        << "";
    // The same failure, where the box can be built: shown, and the program
    // carries on.
    QTest::newRow("allocation failure in a click handler, box built") << "box-built" << 0 << ""
                                                                      << "carried on\n";
}

void TestErrorPath::endsWithOneLine() {
    QFETCH(QString, play);
    QFETCH(int, status);
    QFETCH(QString, err);
    QFETCH(QString, out);

    // The child's standard error holds what the program prints, without
    // the offscreen platform's own warnings.
    const QTemporaryDir runtime;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
    env.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("*.warning=false"));
    QProcess child;
    child.setProcessEnvironment(env);
    child.start(QCoreApplication::applicationFilePath(), {QLatin1String(kChildFlag), play});
    QVERIFY2(child.waitForStarted(), qPrintable(child.errorString()));
    QVERIFY2(child.waitForFinished(30000), "the child kept running");
    QCOMPARE(QString::fromUtf8(child.readAllStandardError()), err);
    QCOMPARE(QString::fromUtf8(child.readAllStandardOutput()), out);
    QCOMPARE(child.exitStatus(), QProcess::NormalExit);
    QCOMPARE(child.exitCode(), status);
}

int main(int argc, char *argv[]) {
    if (argc == 3 && std::strcmp(argv[1], kChildFlag) == 0) {
        childCase = QString::fromLatin1(argv[2]);
        int childArgc = 1;
        return RunChild(childArgc, argv);
    }
    QCoreApplication application(argc, argv);
    TestErrorPath test;
    return QTest::qExec(&test, argc, argv);
}

#include "support/moc_seam_form.cpp"
#include "test_error_path.moc"
