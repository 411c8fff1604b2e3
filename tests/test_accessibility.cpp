// What assistive technology learns of the window through Qt's accessibility,
// and what it can do: the tree a screen reader walks, the descriptions of
// the colours and their change events, the swatches' press action.
//
// Qt's offscreen platform has accessibility but leaves it off; the test
// turns it on as a screen reader's presence would, and sees the events Qt
// would pass to the screen reader through an update handler of its own.
#include <QtGui/private/qguiapplication_p.h>
#include <qpa/qplatformaccessibility.h>
#include <qpa/qplatformintegration.h>

#include <QAccessible>
#include <QColorDialog>
#include <QDialogButtonBox>
#include <QTimer>
#include <QtTest>
#include <optional>
#include <stdexcept>

#include "support/error_box.h"
#include "support/program_window.h"
#include "support/seam_form.h"

using vcl::TColor;
using vcl::TStaticText;

// The picker's answer: a colour confirmed, or none when cancelled.
Q_DECLARE_METATYPE(std::optional<QColor>)

namespace {

// The colours the desktop theme gives the system colours in this test.
QPalette Theme(QColor buttonFace) {
    QPalette palette = QGuiApplication::palette();
    for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
        palette.setColor(group, QPalette::Button, buttonFace);
        palette.setColor(group, QPalette::ButtonText, QColor(0x00, 0x00, 0x00));
        palette.setColor(group, QPalette::Base, QColor(0xFF, 0xFF, 0xFF));
        palette.setColor(group, QPalette::WindowText, QColor(0x00, 0x00, 0x00));
    }
    return palette;
}

const QColor kButtonFace(0xF0, 0xF0, 0xF0);

const QString kBackgroundRole = QStringLiteral("Цвет фона графика");
const QString kUpperRole = QStringLiteral("Цвет верхней стороны поверхности и рамки");
const QString kUndersideRole = QStringLiteral("Цвет нижней стороны поверхности");

// A swatch's description: what its colour stands for, the colour, and the
// key that changes it.
QString SwatchDescription(const QString &role, const QString &colour, const QString &key) {
    return QStringLiteral("%1: %2. Изменить: %3").arg(role, colour, key);
}

QString ImageDescription(const QString &background, const QString &upper,
                         const QString &underside) {
    return QStringLiteral("%1: %2. %3: %4. %5: %6.")
        .arg(kBackgroundRole, background, kUpperRole, upper, kUndersideRole, underside);
}

// Every accessibility event Qt sent since the last Take().
class EventLog {
public:
    struct Event {
        QObject *object;
        QAccessible::Event type;
        // What it tells: an announcement's message, the description a
        // description change gives.
        QString told;
    };

    static void Record(QAccessibleEvent *event) {
        QString told;
#if QT_VERSION >= QT_VERSION_CHECK(6, 8, 0)
        if (event->type() == QAccessible::Announcement)
            told = static_cast<QAccessibleAnnouncementEvent *>(event)->message();
#endif
        if (event->type() == QAccessible::DescriptionChanged && event->accessibleInterface())
            told = event->accessibleInterface()->text(QAccessible::Description);
        Events().append({event->object(), event->type(), told});
    }

    static QList<Event> Take() {
        return std::exchange(Events(), {});
    }

    // How many events of the type were sent for the object.
    static int Count(const QList<Event> &events, QObject *object, QAccessible::Event type) {
        return int(std::count_if(events.begin(), events.end(), [&](const Event &e) {
            return e.object == object && e.type == type;
        }));
    }

private:
    static QList<Event> &Events() {
        static QList<Event> events;
        return events;
    }
};

QAccessibleInterface *Interface(QObject *object) {
    QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(object);
    if (!iface)
        qFatal("no accessible interface for %s", qPrintable(object->objectName()));
    return iface;
}

QString Description(QObject *object) {
    return Interface(object)->text(QAccessible::Description);
}

// What the picker told assistive technology while it was open.
struct AccessiblePicker {
    QAccessible::Role role = QAccessible::NoRole;
    bool modal = false;
    QString name;
};

// What a screen reader is told, after a colour has been chosen, for the
// user to hear without looking: an announcement from the swatch where Qt
// has them, else a description the focused "Ok" takes until it loses the
// focus.
QStringList SaidAfterChoice(const QList<EventLog::Event> &events, QObject *swatch, QObject *ok) {
    QStringList said;
    for (const EventLog::Event &e : events) {
#if QT_VERSION >= QT_VERSION_CHECK(6, 8, 0)
        Q_UNUSED(ok)
        if (e.object == swatch && e.type == QAccessible::Announcement)
            said.append(e.told);
#else
        Q_UNUSED(swatch)
        if (e.object == ok && e.type == QAccessible::DescriptionChanged && !e.told.isEmpty())
            said.append(e.told);
#endif
    }
    return said;
}

// The window's component of the name, the window itself included.
QObject *Component(ProgramWindow &window, const QString &name) {
    if (name == window.form.objectName())
        return &window.form;
    QObject *component = window.form.findChild<QObject *>(name);
    if (!component)
        qFatal("no component %s", qPrintable(name));
    return component;
}

}  // namespace

// Qt's own colour dialog, but of a class of its own, which the program's
// accessibility leaves to Qt's own interfaces.
class BareColorDialog : public QColorDialog {
    Q_OBJECT
};

class TestAccessibility : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void componentsDescribeThemselves_data();
    void componentsDescribeThemselves();
    void pickerIsNotInTheTreeUntilShown_data();
    void pickerIsNotInTheTreeUntilShown();
    void pressRunsTheClickFromTheEventLoop_data();
    void pressRunsTheClickFromTheEventLoop();
    void descriptionsFollowTheTheme_data();
    void descriptionsFollowTheTheme();
    void nameFollowsTheCaption();
    void failedPressShowsTheErrorBox();
    void unknownColourIsSaid();
    void legendNamingNoLabelIsRefused();
    void qtLeavesOutThatThePickerIsModal();
};

void TestAccessibility::initTestCase() {
    QPlatformAccessibility *platform =
        QGuiApplicationPrivate::platformIntegration()->accessibility();
    QVERIFY2(platform, "the platform has no accessibility");
    QAccessible::installUpdateHandler(EventLog::Record);
    platform->setActive(true);
    QVERIFY(QAccessible::isActive());
    QApplication::setPalette(Theme(kButtonFace));
}

void TestAccessibility::init() {
    QApplication::setPalette(Theme(kButtonFace));
    EventLog::Take();
}

void TestAccessibility::componentsDescribeThemselves_data() {
    QTest::addColumn<QString>("component");
    QTest::addColumn<QAccessible::Role>("role");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("description");
    QTest::addColumn<bool>("focusable");
    QTest::addColumn<QStringList>("actions");
    QTest::addColumn<QString>("shortCut");  // the keyboard shortcut, and its Press's key

    const QStringList press{QAccessibleActionInterface::pressAction()};
    QTest::newRow("Form1") << "Form1" << QAccessible::Window << "Form1"
                           << "" << false << QStringList() << "";
    QTest::newRow("Image1") << "Image1" << QAccessible::Graphic
                            << "График поверхности z = sin(y²) + x·y"
                            << ImageDescription("#F0F0F0", "#000000", "#000080") << false
                            << QStringList() << "";
    QTest::newRow("StaticText1") << "StaticText1" << QAccessible::Button << "Фон"
                                 << SwatchDescription(kBackgroundRole, "#F0F0F0", "Ctrl+1") << false
                                 << press << "Ctrl+1";
    QTest::newRow("StaticText2") << "StaticText2" << QAccessible::Button << "График (верх)"
                                 << SwatchDescription(kUpperRole, "#000000", "Ctrl+2") << false
                                 << press << "Ctrl+2";
    QTest::newRow("StaticText3") << "StaticText3" << QAccessible::Button << "График (низ)"
                                 << SwatchDescription(kUndersideRole, "#000080", "Ctrl+3") << false
                                 << press << "Ctrl+3";
    // Qt's own button, as it comes.
    QTest::newRow("Button1") << "Button1" << QAccessible::Button << "Ok"
                             << "" << true
                             << QStringList{QAccessibleActionInterface::pressAction(),
                                            QAccessibleActionInterface::setFocusAction()}
                             << "Enter";
}

void TestAccessibility::componentsDescribeThemselves() {
    QFETCH(QString, component);
    QFETCH(QAccessible::Role, role);
    QFETCH(QString, name);
    QFETCH(QString, description);
    QFETCH(bool, focusable);
    QFETCH(QStringList, actions);

    ProgramWindow window;
    QVERIFY(window.Show());
    QAccessibleInterface *iface = Interface(Component(window, component));
    QCOMPARE(iface->role(), role);
    QCOMPARE(iface->text(QAccessible::Name), name);
    QCOMPARE(iface->text(QAccessible::Description), description);
    QCOMPARE(bool(iface->state().focusable), focusable);
    QAccessibleActionInterface *action = iface->actionInterface();
    QCOMPARE(action ? action->actionNames() : QStringList(), actions);
    QFETCH(QString, shortCut);
    QCOMPARE(iface->text(QAccessible::Accelerator), shortCut);
    // A swatch's Press has the shortcut as its key (Qt's own button tells
    // its own way).
    if (qobject_cast<vcl::TStaticText *>(Component(window, component)))
        QCOMPARE(action->keyBindingsForAction(QAccessibleActionInterface::pressAction()),
                 QStringList{shortCut});
}

void TestAccessibility::pickerIsNotInTheTreeUntilShown_data() {
    // The application's windows as a screen reader is given them, each by
    // its name and role, and ", hidden" where it says it is invisible.
    QTest::addColumn<int>("openings");  // how often the picker was opened first
    QTest::addColumn<bool>("pickerOpen");
    QTest::addColumn<QStringList>("windows");
    QTest::newRow("before it is first shown") << 0 << false << QStringList{"Form1: window"};
    QTest::newRow("shown") << 0 << true << QStringList{"Form1: window", "picker: dialog"};
    // Kept for the next opening, hidden.
    QTest::newRow("closed again") << 1 << false
                                  << QStringList{"Form1: window", "picker: dialog, hidden"};
    QTest::newRow("shown again") << 1 << true << QStringList{"Form1: window", "picker: dialog"};
}

void TestAccessibility::pickerIsNotInTheTreeUntilShown() {
    // The picker is a window of its own, in the application's tree from
    // the moment it is first shown; the window's children are the five
    // visible components whatever the picker does (the picker component is
    // not one). Each child is found again at the index it was listed at.
    QFETCH(int, openings);
    QFETCH(bool, pickerOpen);
    QFETCH(QStringList, windows);
    ProgramWindow window;
    QVERIFY(window.Show());
    for (int i = 0; i < openings; ++i)
        window.Click(window.form.StaticText3);
    QCOMPARE(int(window.openings.size()), openings);

    QAccessibleInterface *iface = Interface(&window.form);
    QStringList children, topLevels;
    QString misplaced;
    const auto walk = [&] {
        for (int i = 0; i < iface->childCount(); ++i) {
            QAccessibleInterface *child = iface->child(i);
            QVERIFY(child);
            children.append(child->object()->objectName());
            if (const int found = iface->indexOfChild(child); found != i)
                misplaced += QStringLiteral("%1 listed at %2 says index %3; ")
                                 .arg(children.back())
                                 .arg(i)
                                 .arg(found);
        }
        QAccessibleInterface *application = Interface(qApp);
        auto *picker = window.form.findChild<QColorDialog *>();
        for (int i = 0; i < application->childCount(); ++i) {
            const QAccessibleInterface *top = application->child(i);
            const QAccessible::Role role = top->role();
            topLevels.append(
                QStringLiteral("%1: %2%3")
                    .arg(picker && top->object() == picker ? QStringLiteral("picker")
                                                           : top->object()->objectName(),
                         role == QAccessible::Window   ? QStringLiteral("window")
                         : role == QAccessible::Dialog ? QStringLiteral("dialog")
                                                       : QString::number(role),
                         top->state().invisible ? QStringLiteral(", hidden") : QString()));
        }
    };
    if (pickerOpen) {
        window.user = [&](QColorDialog &picker) {
            QVERIFY(picker.isVisible());
            walk();
            PressPickerButton(picker, QDialogButtonBox::Cancel);
        };
        window.Click(window.form.StaticText3);
        QCOMPARE(int(window.openings.size()), openings + 1);
        QCOMPARE(QApplication::activeModalWidget(), nullptr);
    } else {
        walk();
    }
    QVERIFY2(misplaced.isEmpty(), qPrintable(misplaced));
    QCOMPARE(iface->indexOfChild(nullptr), -1);
    children.sort();
    QCOMPARE(children,
             (QStringList{"Button1", "Image1", "StaticText1", "StaticText2", "StaticText3"}));
    // In an order of Qt's own.
    topLevels.sort();
    QCOMPARE(topLevels, windows);
}

void TestAccessibility::pressRunsTheClickFromTheEventLoop_data() {
    QTest::addColumn<QString>("swatch");
    QTest::addColumn<std::optional<QColor>>("answer");
    QTest::addColumn<QColor>("preset");
    QTest::addColumn<QString>("after");
    QTest::addColumn<QString>("imageAfter");
    QTest::addColumn<QString>("said");  // for the user to hear, after the choice

    QTest::newRow("StaticText3, red confirmed")
        << "StaticText3" << std::optional<QColor>(QColor(255, 0, 0)) << QColor(0, 0, 128)
        << SwatchDescription(kUndersideRole, "#FF0000", "Ctrl+3")
        << ImageDescription("#F0F0F0", "#000000", "#FF0000") << "График (низ): #FF0000";
    QTest::newRow("StaticText1, a system colour replaced")
        << "StaticText1" << std::optional<QColor>(QColor(0x12, 0xAB, 0xEF)) << kButtonFace
        << SwatchDescription(kBackgroundRole, "#12ABEF", "Ctrl+1")
        << ImageDescription("#12ABEF", "#000000", "#000080") << "Фон: #12ABEF";
    QTest::newRow("StaticText2, the same colour again")
        << "StaticText2" << std::optional<QColor>(QColor(0, 0, 0)) << QColor(0, 0, 0)
        << SwatchDescription(kUpperRole, "#000000", "Ctrl+2")
        << ImageDescription("#F0F0F0", "#000000", "#000080") << "График (верх): #000000";
    QTest::newRow("StaticText3, cancelled")
        << "StaticText3" << std::optional<QColor>() << QColor(0, 0, 128) << QString() << QString()
        << QString();
}

void TestAccessibility::pressRunsTheClickFromTheEventLoop() {
    QFETCH(QString, swatch);
    QFETCH(std::optional<QColor>, answer);
    QFETCH(QColor, preset);
    QFETCH(QString, after);
    QFETCH(QString, imageAfter);
    QFETCH(QString, said);

    ProgramWindow window;
    QVERIFY(window.Show());
    QList<AccessiblePicker> told;
    const PickerAnswer user = answer ? ConfirmInPicker(*answer) : CancelPicker();
    window.user = [&told, &user](QColorDialog &picker) {
        QAccessibleInterface *iface = Interface(&picker);
        told.append({iface->role(), bool(iface->state().modal), iface->text(QAccessible::Name)});
        user(picker);
    };
    auto *label = qobject_cast<TStaticText *>(Component(window, swatch));
    QVERIFY(label);
    QObject *image = window.form.Image1;
    const QString before = Description(label);
    const QString imageBefore = Description(image);
    const TColor colour = label->Color();
    EventLog::Take();

    Interface(label)->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    // The press has returned, and the picker has not opened yet.
    QCOMPARE(int(window.openings.size()), 0);
    QTRY_COMPARE(int(window.openings.size()), 1);
    QCOMPARE(told.front().role, QAccessible::Dialog);
    QVERIFY(told.front().modal);
    // Named for the swatch it was opened for; its title stays Qt's.
    QCOMPARE(told.front().name,
             QStringLiteral("%1: %2").arg(QColorDialog().windowTitle(),
                                          Interface(label)->text(QAccessible::Name)));
    QCOMPARE(window.openings.front().preset, preset);
    QTRY_COMPARE(QApplication::activeModalWidget(), nullptr);

    // What is said after a choice waits for the window to be active again
    // and for the event loop.
    QList<EventLog::Event> events;
    QObject *ok = window.form.Button1;
    const auto saidNow = [&] {
        events.append(EventLog::Take());
        return SaidAfterChoice(events, label, ok);
    };
    if (!answer) {
        QCoreApplication::processEvents();
        QCOMPARE(saidNow(), QStringList());
        QCOMPARE(label->Color(), colour);
        QCOMPARE(Description(label), before);
        QCOMPARE(Description(image), imageBefore);
        QCOMPARE(EventLog::Count(events, label, QAccessible::DescriptionChanged), 0);
        QCOMPARE(EventLog::Count(events, image, QAccessible::DescriptionChanged), 0);
        return;
    }
    QCOMPARE(label->Color(), vcl::FromQColor(*answer));
    QCOMPARE(Description(label), after);
    QCOMPARE(Description(image), imageAfter);
    QTRY_COMPARE(saidNow(), QStringList{said});
    QVERIFY(EventLog::Count(events, label, QAccessible::DescriptionChanged) >= 1);
    QVERIFY(EventLog::Count(events, image, QAccessible::DescriptionChanged) >= 1);
#if QT_VERSION < QT_VERSION_CHECK(6, 8, 0)
    // Until "Ok" loses the focus, and no longer.
    QCOMPARE(Description(ok), said);
    QFocusEvent focusOut(QEvent::FocusOut);
    QApplication::sendEvent(ok, &focusOut);
    QTRY_COMPARE(Description(ok), QString());
#endif
}

void TestAccessibility::descriptionsFollowTheTheme_data() {
    QTest::addColumn<QPalette::ColorRole>("role");
    QTest::addColumn<QColor>("colour");
    QTest::addColumn<QString>("swatch");
    QTest::addColumn<QString>("description");
    QTest::addColumn<QString>("imageDescription");

    // "Фон" takes the window's colour, clBtnFace; "График (верх)" shows
    // clBtnText, the theme's button text colour, although the window's own
    // colours stay as they were.
    QTest::newRow("button face: the window's colour")
        << QPalette::Button << QColor(0xD4, 0xD0, 0xC8) << "StaticText1"
        << SwatchDescription(kBackgroundRole, "#D4D0C8", "Ctrl+1")
        << ImageDescription("#D4D0C8", "#000000", "#000080");
    QTest::newRow("button text only")
        << QPalette::ButtonText << QColor(0x10, 0x20, 0x30) << "StaticText2"
        << SwatchDescription(kUpperRole, "#102030", "Ctrl+2")
        << ImageDescription("#F0F0F0", "#102030", "#000080");
}

void TestAccessibility::descriptionsFollowTheTheme() {
    // A new desktop theme gives the system colours new values: the
    // descriptions say them, and screen readers are told.
    QFETCH(QPalette::ColorRole, role);
    QFETCH(QColor, colour);
    QFETCH(QString, swatch);
    QFETCH(QString, description);
    QFETCH(QString, imageDescription);
    ProgramWindow window;
    QVERIFY(window.Show());
    QObject *label = Component(window, swatch);
    QObject *image = window.form.Image1;
    EventLog::Take();
    QPalette theme = Theme(kButtonFace);
    for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive})
        theme.setColor(group, role, colour);
    QApplication::setPalette(theme);
    // What Qt sends every window of a running program when the desktop's
    // theme changes (a test runs no event loop of the application's own).
    QEvent themeChanged(QEvent::ApplicationPaletteChange);
    QApplication::sendEvent(&window.form, &themeChanged);
    const QList<EventLog::Event> events = EventLog::Take();
    QCOMPARE(window.form.palette().color(QPalette::Window), theme.color(QPalette::Button));
    QCOMPARE(Description(label), description);
    QCOMPARE(Description(image), imageDescription);
    QVERIFY(EventLog::Count(events, label, QAccessible::DescriptionChanged) >= 1);
    QVERIFY(EventLog::Count(events, image, QAccessible::DescriptionChanged) >= 1);
}

void TestAccessibility::nameFollowsTheCaption() {
    ProgramWindow window;
    QVERIFY(window.Show());
    TStaticText *label = window.form.StaticText2;
    EventLog::Take();
    label->SetCaption(QStringLiteral("Верх"));
    const QList<EventLog::Event> events = EventLog::Take();
    QCOMPARE(Interface(label)->text(QAccessible::Name), QStringLiteral("Верх"));
    QCOMPARE(EventLog::Count(events, label, QAccessible::NameChanged), 1);
}

void TestAccessibility::failedPressShowsTheErrorBox() {
    // The handler's failure reaches the error box as a click's does, and
    // the form carries on taking presses.
    SeamForm form({.onClick = "FailStd", .legend = {"Label1"}});
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    QAccessibleActionInterface *action = Interface(form.Label1)->actionInterface();
    QVERIFY(action);
    const ErrorBoxWatcher watcher;
    for (int press = 1; press <= 2; ++press) {
        action->doAction(QAccessibleActionInterface::pressAction());
        QCOMPARE(form.calls, press - 1);
        QTRY_COMPARE(watcher.Seen().size(), press);
        QCOMPARE(form.calls, press);
        const SeenBox &seen = watcher.Seen().back();
        QVERIFY(seen.isMessageBox);
        QCOMPARE(seen.icon, QMessageBox::Critical);
        QCOMPARE(seen.text, QStringLiteral("Не удалось построить график"));
        QTRY_COMPARE(QApplication::activeModalWidget(), nullptr);
        QVERIFY(form.isVisible());
    }
}

void TestAccessibility::unknownColourIsSaid() {
    // A colour in neither form cannot be resolved; asking for the
    // description must not fail, and says so. (Not shown: it cannot be
    // painted either.)
    SeamForm form({.legend = {"Label1"}});
    form.Label1->setAccessibleDescription(kUndersideRole);
    form.Label1->SetColor(0x7F000001u);
    const QString said =
        QStringLiteral("%1: цвет неизвестен (Недопустимое значение цвета $7F000001)")
            .arg(kUndersideRole);
    QCOMPARE(Description(form.Label1), said);
    QCOMPARE(Description(form.findChild<vcl::TImage *>()), said + QLatin1Char('.'));
}

void TestAccessibility::legendNamingNoLabelIsRefused() {
    try {
        SeamForm form({.legend = {"StaticText9"}});
        QFAIL("the layout was accepted");
    } catch (const std::runtime_error &e) {
        const QString message = QString::fromUtf8(e.what());
        QVERIFY2(message.contains(QLatin1String("Image1")) &&
                     message.contains(QLatin1String("StaticText9")),
                 qPrintable(message));
    }
}

void TestAccessibility::qtLeavesOutThatThePickerIsModal() {
    // Qt's own interface for a modal colour dialog does not say it is modal
    // (Qt 6.4 and 6.8 alike), which the program's AccessibleDialog
    // (vcl/accessibility.cpp) answers.
    BareColorDialog dialog;
    dialog.setOption(QColorDialog::DontUseNativeDialog);
    std::optional<bool> modal;
    QTimer::singleShot(0, &dialog, [&] {
        if (QAccessibleInterface *bare = QAccessible::queryAccessibleInterface(&dialog))
            modal = bool(bare->state().modal);
        dialog.reject();
    });
    dialog.exec();
    QVERIFY2(modal, "Qt gave the dialog no accessible interface");
    QVERIFY2(!*modal,
             qPrintable(QStringLiteral("Qt %1 says itself that a modal colour dialog is modal: "
                                       "AccessibleDialog in vcl/accessibility.cpp can be left "
                                       "out from this release on")
                            .arg(QLatin1String(qVersion()))));
}

QTEST_MAIN(TestAccessibility)
#include "support/moc_seam_form.cpp"
#include "test_accessibility.moc"
