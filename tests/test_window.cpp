// The main window: its layout, how it binds components and handlers by
// name, the keyboard, and how a handler's failure reaches the user.
#include <QColorDialog>
#include <QFontInfo>
#include <QtTest>
#include <memory>
#include <stdexcept>

#include "common/plot_probe.h"
#include "support/error_box.h"
#include "support/seam_form.h"
#include "vcl/colors.h"

namespace {

// The tests compare this name both with the family a font asks for and with the one QFontInfo
// resolves, so they pass only on a machine that has it installed.
const QString kFontFamily = QStringLiteral("DejaVu Sans");

// The main window as the program builds it, its creation handler run.
std::unique_ptr<PlotProbe> CreatedForm() {
    // DoCreate is a separate call after construction. The tests that only inspect children and
    // bindings build a PlotProbe directly and so check the form before its creation handler has
    // run.
    auto form = std::make_unique<PlotProbe>();
    form->DoCreate();
    return form;
}

}  // namespace

// Lets a whole Layout travel through a QVariant, which is how addColumn and QFETCH carry it in
// layoutNotMatchingFormThrows. The macro has to stand outside any namespace and before the first
// use of the type in a column.
Q_DECLARE_METATYPE(SeamForm::Layout)

class TestWindow : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // QtTest runs each private slot as a test in the order declared here. A slot ending in _data
    // is no test: it fills the table for the slot of the same name without the suffix, which then
    // runs once per row.
    void windowProperties();
    void childrenInCreationOrder();
    void publishedComponentsBound();
    void layout_data();
    void layout();
    void swatchColours_data();
    void swatchColours();

    void buttonHasFocusAndLabelsNever();
    void keyOnWindowCloses_data();
    void keyOnWindowCloses();
    void okClickCloses();
    void keysPressOnlyWhenPressedHere_data();
    void keysPressOnlyWhenPressedHere();

    void failingHandlerShowsErrorBox_data();
    void failingHandlerShowsErrorBox();
    void failingCreateStillShowsWindow();
    void layoutNotMatchingFormThrows_data();
    void layoutNotMatchingFormThrows();
};

void TestWindow::windowProperties() {
    const auto form = CreatedForm();
    QCOMPARE(form->objectName(), QStringLiteral("Form1"));
    QCOMPARE(form->windowTitle(), QStringLiteral("Form1"));
    // Its size, fixed, and its font's size are the scaling test's, at each
    // resolution.
    QCOMPARE(form->Color(), vcl::clBtnFace);
    // Color() gives the colour in VCL terms and the palette gives what Qt paints with, so both
    // sides of the conversion have to agree.
    QCOMPARE(form->palette().color(QPalette::Window), vcl::ToQColor(vcl::clBtnFace));

    // The low bits of the flags hold the window's type and the rest are hints, so the type is
    // masked out before it is compared. A dialog would fail here although it is also a window:
    // Qt::Dialog is 3, Qt::Window 1. CustomizeWindowHint turns off the default decorations, which
    // is why the title and close button have to be asked for by their own flags.
    const Qt::WindowFlags flags = form->windowFlags();
    QCOMPARE(flags & Qt::WindowType_Mask, Qt::Window);
    QVERIFY(flags & Qt::CustomizeWindowHint);
    QVERIFY(flags & Qt::WindowTitleHint);
    QVERIFY(flags & Qt::WindowCloseButtonHint);
    QVERIFY(!(flags & Qt::WindowMinimizeButtonHint));
    QVERIFY(!(flags & Qt::WindowMaximizeButtonHint));

    // The window font: regular, a family that is really installed (not a
    // fallback).
    QCOMPARE(form->font().family(), kFontFamily);
    // QFont::family() only repeats the name that was requested. QFontInfo tells which font was
    // matched, so a substitute shows up here and not in the line above.
    QCOMPARE(QFontInfo(form->font()).family(), kFontFamily);
    QVERIFY(!form->font().bold());

    // The frame's top-left is requested at (192, 175) and, on a platform that
    // lets a program place its window, is where it opens.
    QCOMPARE(form->Position(), QPoint(192, 175));
    form->show();
    // The window system places and frames the window after show() has returned, so the geometry is
    // read only once the window is exposed. frameGeometry() includes the frame, size() leaves it
    // out.
    QVERIFY(QTest::qWaitForWindowExposed(form.get()));
    QCOMPARE(form->frameGeometry().topLeft(), QPoint(192, 175));
    QCOMPARE(form->size(), QSize(624, 400));
}

// QObject::children() lists children in the order they were added, so comparing the whole list
// checks the order as well as the names. Children that are not widgets are skipped.
void TestWindow::childrenInCreationOrder() {
    const PlotProbe form;
    QStringList names;
    for (const QObject *child : form.children())
        if (child->isWidgetType())
            names << child->objectName();
    QCOMPARE(names, (QStringList{"Image1", "StaticText1", "StaticText2", "ColorDialog1", "Button1",
                                 "StaticText3"}));
    // The form is never shown here, so isVisible() would be false for every child. isVisibleTo()
    // asks instead whether the dialog would appear once the form does.
    QVERIFY(!form.ColorDialog1->isVisibleTo(&form));
}

void TestWindow::publishedComponentsBound() {
    const PlotProbe form;
    const QList<QPair<QObject *, QString>> members = {
        {form.Image1, "Image1"},           {form.StaticText1, "StaticText1"},
        {form.StaticText2, "StaticText2"}, {form.ColorDialog1, "ColorDialog1"},
        {form.Button1, "Button1"},         {form.StaticText3, "StaticText3"}};
    // Each component is reached in two ways, through the typed member and through the property of
    // the same name, and both must give the same object. The null check comes first because
    // QVERIFY2 leaves the test on failure, before the pointer is used. A name that is no property
    // gives an invalid QVariant and so a null pointer, which cannot equal the member.
    for (const auto &[member, name] : members) {
        QVERIFY2(member, qPrintable(name));
        QCOMPARE(member->objectName(), name);
        QCOMPARE(member->parent(), &form);
        QCOMPARE(form.property(name.toLatin1()).value<QObject *>(), member);
    }
}

void TestWindow::layout_data() {
    // Each control's edges, and the labels' font sizes, are the scaling
    // test's, at each resolution; the swatches' colours, swatchColours'.
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<Qt::FocusPolicy>("focus");

    QTest::newRow("Image1") << "Image1" << QString() << Qt::NoFocus;
    QTest::newRow("StaticText1") << "StaticText1"
                                 << "Фон" << Qt::NoFocus;
    QTest::newRow("StaticText2") << "StaticText2"
                                 << "График (верх)" << Qt::NoFocus;
    QTest::newRow("Button1") << "Button1"
                             << "Ok" << Qt::StrongFocus;
    QTest::newRow("StaticText3") << "StaticText3"
                                 << "График (низ)" << Qt::NoFocus;
}

// The child's real class picks the branch, and what is not a label or a button has to be the
// image. The table names no classes, so a new row for another kind of control needs a branch of
// its own.
void TestWindow::layout() {
    QFETCH(QString, name);
    QFETCH(QString, caption);
    QFETCH(Qt::FocusPolicy, focus);

    const auto form = CreatedForm();
    auto *child = form->findChild<QWidget *>(name, Qt::FindDirectChildrenOnly);
    QVERIFY(child);
    QCOMPARE(child->focusPolicy(), focus);

    if (auto *label = qobject_cast<vcl::TStaticText *>(child)) {
        QCOMPARE(label->Caption(), caption);
        QCOMPARE(label->font().family(), kFontFamily);
        QCOMPARE(QFontInfo(label->font()).family(), kFontFamily);
        QVERIFY(label->font().bold());
    } else if (auto *button = qobject_cast<vcl::TButton *>(child)) {
        QCOMPARE(button->text(), caption);
        QCOMPARE(button->font(), form->font());
        // Since the button is not the default one, Return and Enter in keyOnWindowCloses depend on
        // its having the focus.
        QVERIFY(!button->isDefault());
    } else {
        QVERIFY(qobject_cast<vcl::TImage *>(child));
        QVERIFY(caption.isEmpty());
    }
}

void TestWindow::swatchColours_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<vcl::TColor>("color");
    QTest::addColumn<vcl::TColor>("textColor");
    // Only the background swatch follows the window's colour.
    QTest::addColumn<bool>("followsWindow");

    // StaticText1 has the same colour as the window itself, so comparing colours cannot tell a
    // label that follows the window from one that was given that colour. The followsWindow column
    // makes the difference.
    QTest::newRow("StaticText1") << "StaticText1" << vcl::clBtnFace << vcl::clWindowText << true;
    QTest::newRow("StaticText2") << "StaticText2" << vcl::clBtnText << vcl::clWindow << false;
    QTest::newRow("StaticText3") << "StaticText3" << vcl::clNavy << vcl::clWindow << false;
}

void TestWindow::swatchColours() {
    QFETCH(QString, name);
    QFETCH(vcl::TColor, color);
    QFETCH(vcl::TColor, textColor);
    QFETCH(bool, followsWindow);

    const auto form = CreatedForm();
    auto *label = form->findChild<vcl::TStaticText *>(name, Qt::FindDirectChildrenOnly);
    QVERIFY(label);
    QCOMPARE(label->Color(), color);
    QCOMPARE(label->FontColor(), textColor);
    QCOMPARE(label->ParentColor(), followsWindow);
}

void TestWindow::buttonHasFocusAndLabelsNever() {
    const auto form = CreatedForm();
    form->show();
    // Being exposed is not enough here: QApplication::focusWidget() is null until one of the
    // program's windows is active.
    QVERIFY(QTest::qWaitForWindowActive(form.get()));
    QCOMPARE(QApplication::focusWidget(), form->Button1);

    // Tab and Backtab find nothing else to move to.
    for (const Qt::Key key : {Qt::Key_Tab, Qt::Key_Backtab}) {
        // The key goes to the QWindow, not to a widget, so Qt's own focus handling decides where
        // it ends up. Sent straight to the button, it would prove less about where the focus is.
        QTest::keyClick(form->windowHandle(), key);
        QCOMPARE(QApplication::focusWidget(), form->Button1);
    }
    // Pressing on a label does not take the focus from the button either;
    // once the picker it opens is gone, the focus goes back to the button.
    connect(form->ColorDialog1, &vcl::TColorDialog::Shown, this,
            [](QColorDialog *dialog) { dialog->reject(); });
    // Press and release are sent apart so that the focus can be checked between them. The
    // connection above has to be made before this, since it is what dismisses the picker.
    QTest::mousePress(form->StaticText2, Qt::LeftButton);
    QCOMPARE(QApplication::focusWidget(), form->Button1);
    QTest::mouseRelease(form->StaticText2, Qt::LeftButton);
    // This asks the form which child holds its focus, an answer that stands even if the window has
    // not become active again after the picker closed. QApplication::focusWidget() could be null
    // at that moment.
    QCOMPARE(form->focusWidget(), form->Button1);
    QVERIFY(form->isVisible());
}

void TestWindow::keyOnWindowCloses_data() {
    QTest::addColumn<Qt::Key>("key");
    // Qt has separate codes for the main key, Key_Return, and the keypad's, Key_Enter, so each
    // needs its own row.
    QTest::newRow("Return") << Qt::Key_Return;
    QTest::newRow("Enter") << Qt::Key_Enter;
    QTest::newRow("Space") << Qt::Key_Space;
}

void TestWindow::keyOnWindowCloses() {
    QFETCH(Qt::Key, key);
    const auto form = CreatedForm();
    form->show();
    QVERIFY(QTest::qWaitForWindowActive(form.get()));
    // Pressed on the window, as the desktop delivers it: it reaches the
    // focused button.
    QTest::keyClick(form->windowHandle(), key);
    // Keeps the event loop running until the window is hidden or the macro's timeout passes, so
    // the close may come after keyClick returns. okClickCloses, which sends its click straight to
    // the button, expects the window to be gone at once.
    QTRY_VERIFY(!form->isVisible());
}

void TestWindow::okClickCloses() {
    const auto form = CreatedForm();
    form->show();
    QVERIFY(QTest::qWaitForWindowExposed(form.get()));
    QTest::mouseClick(form->Button1, Qt::LeftButton);
    QVERIFY(!form->isVisible());
}

void TestWindow::keysPressOnlyWhenPressedHere_data() {
    // Steps, one a word: "+" a press, "-" a release, "~" the focus leaving;
    // then the key's name, "@" and the event's time in milliseconds, and
    // "r" where Qt marks the event as an auto-repeat. (A repeat that Qt's
    // X11 platform leaves unmarked is X11's alone: test_wm_bare holds keys
    // down in a real X server.)
    QTest::addColumn<QString>("steps");
    QTest::addColumn<int>("clicks");
    QTest::newRow("Enter tapped") << "+Return@10 -Return@90" << 1;
    QTest::newRow("keypad Enter tapped") << "+Enter@10 -Enter@90" << 1;
    QTest::newRow("Enter tapped twice") << "+Return@10 -Return@90 +Return@200 -Return@290" << 2;
    // Only the press at 10 counts. The release and press pairs at 670 and 710 carry the repeat
    // mark, so they neither end the hold nor start a new one, and the total stays 1.
    QTest::newRow("Enter held, repeats marked")
        << "+Return@10 -Return@670r +Return@670r -Return@710r +Return@710r -Return@1010" << 1;
    // The presses at 670, 710 and 750 are unmarked, but no release has come since the one at 10,
    // so the key still counts as held and they add nothing.
    QTest::newRow("Enter held, repeats as presses alone")
        << "+Return@10 +Return@670 +Return@710 +Return@750 -Return@1010" << 1;
    // The first event is a release with no press before it, as when the key went down in another
    // window. The marked presses that follow must not pass for a fresh press, hence 0.
    QTest::newRow("Enter down before the focus came, repeats marked")
        << "-Return@670r +Return@670r -Return@710r +Return@710r -Return@1010" << 0;
    QTest::newRow("Enter down before the focus came, no repeat") << "-Return@1010" << 0;
    // The release after the press at 10 never arrives. Losing the focus has to clear the held
    // state, or the press at 500 would be taken for a repeat and the total would be 1, not 2.
    QTest::newRow("Enter let go elsewhere, then pressed here")
        << "+Return@10 ~ +Return@500 -Return@590" << 2;
    QTest::newRow("Space tapped") << "+Space@10 -Space@90" << 1;
    QTest::newRow("Space held, repeats marked")
        << "+Space@10 -Space@670r +Space@670r -Space@710r +Space@710r -Space@1010" << 1;
    // The last release, at 1010, is unmarked, yet it must not click, because no unmarked press
    // came to this button before it.
    QTest::newRow("Space down before the focus came, repeats marked")
        << "-Space@670r +Space@670r -Space@710r +Space@710r -Space@1010" << 0;
}

// The button is never shown, and the events are handed to it directly with made-up times, so
// neither the window system nor the real clock affects the count.
void TestWindow::keysPressOnlyWhenPressedHere() {
    QFETCH(QString, steps);
    QFETCH(int, clicks);
    vcl::TButton button;
    int clicked = 0;
    connect(&button, &vcl::TButton::Click, this, [&clicked] { ++clicked; });
    const QHash<QString, Qt::Key> keys = {{QStringLiteral("Return"), Qt::Key_Return},
                                          {QStringLiteral("Enter"), Qt::Key_Enter},
                                          {QStringLiteral("Space"), Qt::Key_Space}};
    // For "-Return@670r" the groups are "-", "Return", "670" and "r"; without the mark the fourth
    // is empty. "~" does not match, so it is dealt with before the pattern is tried.
    const QRegularExpression step(QStringLiteral("^([+-])(\\w+)@(\\d+)(r?)$"));
    for (const QString &word : steps.split(QLatin1Char(' '))) {
        if (word == QLatin1String("~")) {
            QFocusEvent out(QEvent::FocusOut, Qt::ActiveWindowFocusReason);
            QCoreApplication::sendEvent(&button, &out);
            continue;
        }
        const QRegularExpressionMatch m = step.match(word);
        // A misspelt step or a key missing from the table fails the row and shows the word, where
        // it would otherwise be sent as no key at all.
        QVERIFY2(m.hasMatch() && keys.contains(m.captured(2)), qPrintable(word));
        const Qt::Key key = keys.value(m.captured(2));
        QKeyEvent event(m.captured(1) == QLatin1String("+") ? QEvent::KeyPress : QEvent::KeyRelease,
                        key, Qt::NoModifier, key == Qt::Key_Space ? QStringLiteral(" ") : QString(),
                        !m.captured(4).isEmpty());
        // The constructor leaves the time at 0, so it has to be set before the event is sent.
        event.setTimestamp(m.captured(3).toULongLong());
        QCoreApplication::sendEvent(&button, &event);
    }
    QCOMPARE(clicked, clicks);
}

void TestWindow::failingHandlerShowsErrorBox_data() {
    QTest::addColumn<QString>("handler");
    QTest::addColumn<QString>("message");
    QTest::newRow("std::exception") << "FailStd"
                                    << "Не удалось построить график";
    QTest::newRow("anything else") << "FailOther"
                                   << "Неизвестная ошибка";
    QTest::newRow("out of memory") << "FailAlloc"
                                   << "Не хватает памяти";
}

void TestWindow::failingHandlerShowsErrorBox() {
    // A click handler that throws: each click shows the error box, and after
    // it is dismissed the window carries on taking clicks.
    QFETCH(QString, handler);
    QFETCH(QString, message);
    // DoCreate is not called, so form.calls counts clicks alone and can be compared with the
    // loop's counter.
    SeamForm form({.onClick = handler});
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));

    // The watcher is made before the first click so that it sees every box. Its list grows by one
    // a click, which makes back() the box of the current click.
    const ErrorBoxWatcher watcher;
    for (int click = 1; click <= 2; ++click) {
        QTest::mouseClick(form.Label1, Qt::LeftButton);
        QCOMPARE(form.calls, click);
        QCOMPARE(watcher.Seen().size(), click);
        const SeenBox &seen = watcher.Seen().back();
        QVERIFY(seen.isMessageBox);
        QCOMPARE(seen.icon, QMessageBox::Critical);
        QCOMPARE(seen.buttons, QList<QMessageBox::StandardButton>{QMessageBox::Ok});
        QCOMPARE(seen.text, message);
        QVERIFY(form.isVisible());
        // A modal box left open would block the form's input, and the second click would not reach
        // the label.
        QCOMPARE(QApplication::activeModalWidget(), nullptr);
    }
}

void TestWindow::failingCreateStillShowsWindow() {
    SeamForm form({.onCreate = "FailStd", .onClick = "Count"});
    {
        const ErrorBoxWatcher watcher;
        // The call has to return normally: the handler's exception ends in the box and must not
        // come out of DoCreate. The size check below guards front(), since a failed QCOMPARE
        // leaves the test.
        form.DoCreate();
        QCOMPARE(watcher.Seen().size(), 1);
        const SeenBox &seen = watcher.Seen().front();
        QVERIFY(seen.isMessageBox);
        QCOMPARE(seen.icon, QMessageBox::Critical);
        QCOMPARE(seen.buttons, QList<QMessageBox::StandardButton>{QMessageBox::Ok});
        QCOMPARE(seen.text, QStringLiteral("Не удалось построить график"));
    }
    QCOMPARE(form.calls, 1);
    // Creation fires once only.
    form.DoCreate();
    // A run that threw still uses up the one creation, so the second call must not try the handler
    // again. The count goes from 1 to 2 only with the click below, which runs Count.
    QCOMPARE(form.calls, 1);

    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    QTest::mouseClick(form.Label1, Qt::LeftButton);
    QCOMPARE(form.calls, 2);
}

void TestWindow::layoutNotMatchingFormThrows_data() {
    using C = SeamForm::Component;
    QTest::addColumn<SeamForm::Layout>("layout");
    // Pieces of text the exception's message must contain; the rest of its wording is free. The
    // warning column is a pattern for a message Qt itself logs, empty where none is expected.
    QTest::addColumn<QStringList>("messageNames");
    QTest::addColumn<QString>("warning");

    QTest::newRow("unknown creation handler") << SeamForm::Layout{.onCreate = "FormCreate"}
                                              << QStringList{"SeamForm", "FormCreate"} << "";
    QTest::newRow("unknown click handler") << SeamForm::Layout{.onClick = "Label1Click"}
                                           << QStringList{"SeamForm", "Label1Click"} << "";
    QTest::newRow("published component missing")
        << SeamForm::Layout{.component = C::Missing} << QStringList{"SeamForm", "Label1"} << "";
    QTest::newRow("published component of another kind")
        << SeamForm::Layout{.component = C::PlainWidget}
        << QStringList{"Label1", "vcl::TStaticText"} << "";
    // A handler named on a component that has no clicks to report.
    QTest::newRow("component without clicks")
        << SeamForm::Layout{.panelOnClick = "Count"} << QStringList{"Panel1"} << "No such signal";
    QTest::newRow("shortcut that is no key") << SeamForm::Layout{.shortCut = "Ctrl+Nothing"}
                                             << QStringList{"Label1", "Ctrl+Nothing"} << "";
}

void TestWindow::layoutNotMatchingFormThrows() {
    QFETCH(SeamForm::Layout, layout);
    QFETCH(QStringList, messageNames);
    QFETCH(QString, warning);

    // ignoreMessage also demands the warning: the test fails if it never comes. It has to be set
    // up before the form is built, because that is when the warning is logged.
    if (!warning.isEmpty())
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(warning));
    QString message;
    try {
        SeamForm form(layout);
        // Reached only if the constructor did not throw. QFAIL records the failure and returns
        // from the test, so the check of the message below is not run.
        QFAIL("the layout was accepted");
    } catch (const std::runtime_error &e) {
        // The text is copied out because the exception is gone after the catch block. An exception
        // of a type not derived from std::runtime_error is not caught here and does not pass.
        message = QString::fromUtf8(e.what());
    }
    for (const QString &name : messageNames)
        QVERIFY2(message.contains(name), qPrintable(message));
}

// Supplies main(), which creates the application object and runs the slots. The includes after it
// bring in moc's output; TestWindow's has to be included here because a class with Q_OBJECT is
// defined in this source file and not in a header.
QTEST_MAIN(TestWindow)
#include "support/moc_seam_form.cpp"
#include "test_window.moc"
