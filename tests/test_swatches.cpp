// The colour swatches and the colour picker, driven the way a user drives
// them: real mouse clicks on the labels, the picker answered through its own
// buttons.
#include <QColorDialog>
#include <QDialogButtonBox>
#include <QtTest>
#include <algorithm>
#include <array>
#include <random>
#include <vector>

#include "support/program_window.h"
#include "support/reference_plot.h"

using vcl::TColor;
using vcl::TStaticText;

namespace {

constexpr QRgb kUnset = 0xFFFFFFFFu;

QString Hex(QRgb rgb) {
    return QStringLiteral("#%1").arg(rgb & 0xFFFFFFu, 6, 16, QLatin1Char('0'));
}

// The default picture; the geometry never depends on the colours, so it
// serves every colouring.
const QImage &Reference() {
    static const QImage reference = [] {
        QString error;
        const QImage image = reference_plot::Load(
            QStringLiteral(TESTS_DIR "/reference/default_505x385.png"), &error);
        if (image.isNull())
            qFatal("%s", qPrintable(error));
        return image;
    }();
    return reference;
}

// The pixel classes of the default picture.
enum PixelClass { kBackground = 0, kUpper = 1, kUnderside = 2 };

PixelClass ClassAt(int x, int y) {
    const QRgb c = Reference().pixel(x, y) & 0xFFFFFFu;
    return c == reference_plot::kReference.background ? kBackground
           : c == reference_plot::kReference.upper    ? kUpper
                                                      : kUnderside;
}

// Empty when the raster is the default picture in these colours; otherwise
// how it differs.
QString RasterMismatch(const QImage &raster, TColor background, TColor upper, TColor underside) {
    if (raster.size() != Reference().size() || raster.format() != QImage::Format_RGB32)
        return QStringLiteral("the raster is %1 × %2, format %3")
            .arg(raster.width())
            .arg(raster.height())
            .arg(int(raster.format()));
    return reference_plot::Difference(
        raster, QPoint(0, 0), Reference(),
        {vcl::RGBToPixel(vcl::ColorToRGB(background)), vcl::RGBToPixel(vcl::ColorToRGB(upper)),
         vcl::RGBToPixel(vcl::ColorToRGB(underside))});
}

QByteArray Bytes(const QImage &image) {
    return QByteArray(reinterpret_cast<const char *>(image.constBits()), image.sizeInBytes());
}

// Empty when the window's raster has the colours of its swatches, class by
// class; otherwise the first pixel that does not.
QString RasterMismatch(const ProgramWindow &window) {
    return RasterMismatch(window.Raster(), window.form.StaticText1->Color(),
                          window.form.StaticText2->Color(), window.form.StaticText3->Color());
}

// True when nothing inside the label's border differs from its background
// colour: the caption, if drawn, cannot be seen.
bool CaptionInvisible(TStaticText *label) {
    const QImage shot = label->grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QRgb background = vcl::RGBToPixel(vcl::ColorToRGB(label->Color()));
    for (int y = 1; y < shot.height() - 1; ++y)
        for (int x = 1; x < shot.width() - 1; ++x)
            if ((shot.pixel(x, y) | 0xFF000000u) != background)
                return false;
    return true;
}

}  // namespace

class TestSwatches : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void onlyALeftClickInsideOpensThePicker_data();
    void onlyALeftClickInsideOpensThePicker();
    void confirmRecolours_data();
    void confirmRecolours();
    void shortCutsOpenThePicker_data();
    void shortCutsOpenThePicker();
    void cancelChangesNothing_data();
    void cancelChangesNothing();
    void upperColourRecoloursFrame();
    void equalBackgroundAndUpperLeaveCaptionsUnreadable();
    void pickerIsModalToTheWindow();
    void pickerPlacement_data();
    void pickerPlacement();
    void customColourEdits_data();
    void customColourEdits();
    void randomEventStorm();
    void themeChangeFollowed();
};

void TestSwatches::initTestCase() {
    // The default picture has the geometry of the reference.
    ProgramWindow window;
    const QString mismatch = RasterMismatch(window);
    QVERIFY2(mismatch.isEmpty(), qPrintable(mismatch));
}

void TestSwatches::onlyALeftClickInsideOpensThePicker_data() {
    QTest::addColumn<int>("label");
    QTest::addColumn<Qt::MouseButton>("button");
    QTest::addColumn<QString>("gesture");
    QTest::addColumn<int>("openings");

    QTest::newRow("left click on StaticText1") << 0 << Qt::LeftButton << "click" << 1;
    QTest::newRow("left click on StaticText2") << 1 << Qt::LeftButton << "click" << 1;
    QTest::newRow("left click on StaticText3") << 2 << Qt::LeftButton << "click" << 1;
    QTest::newRow("right click") << 2 << Qt::RightButton << "click" << 0;
    QTest::newRow("middle click") << 2 << Qt::MiddleButton << "click" << 0;
    QTest::newRow("press inside, release outside") << 2 << Qt::LeftButton << "out" << 0;
    QTest::newRow("press outside, release inside") << 2 << Qt::LeftButton << "in" << 0;
    QTest::newRow("out and back in before the release") << 2 << Qt::LeftButton << "away" << 1;
}

void TestSwatches::onlyALeftClickInsideOpensThePicker() {
    QFETCH(int, label);
    QFETCH(Qt::MouseButton, button);
    QFETCH(QString, gesture);
    QFETCH(int, openings);

    ProgramWindow window;
    QVERIFY(window.Show());
    QWindow *const handle = window.form.windowHandle();
    TStaticText *const target = window.Label(label);
    const QPoint inside = window.At(target, target->rect().center());
    const QPoint outside = window.At(target, QPoint(target->width() / 2, target->height() + 3));
    QVERIFY(!target->rect().contains(target->mapFrom(&window.form, outside)));
    window.user = ConfirmInPicker(QColor(200, 10, 10));

    if (gesture == QLatin1String("click")) {
        QTest::mouseClick(handle, button, {}, inside);
    } else if (gesture == QLatin1String("out")) {
        QTest::mousePress(handle, button, {}, inside);
        QTest::mouseMove(handle, outside);
        QTest::mouseRelease(handle, button, {}, outside);
    } else if (gesture == QLatin1String("in")) {
        QTest::mousePress(handle, button, {}, outside);
        QTest::mouseMove(handle, inside);
        QTest::mouseRelease(handle, button, {}, inside);
    } else {
        QTest::mousePress(handle, button, {}, inside);
        QTest::mouseMove(handle, outside);
        QTest::mouseMove(handle, inside);
        QTest::mouseRelease(handle, button, {}, inside);
    }

    QCOMPARE(int(window.openings.size()), openings);
    const std::array<TColor, 3> start{vcl::clBtnFace, vcl::clBtnText, vcl::clNavy};
    QCOMPARE(target->Color(), openings ? vcl::RGB(200, 10, 10) : start[std::size_t(label)]);
}

void TestSwatches::confirmRecolours_data() {
    QTest::addColumn<int>("label");
    QTest::addColumn<QColor>("preset");
    QTest::addColumn<QColor>("chosen");

    const QPalette palette = QGuiApplication::palette();
    QTest::newRow("StaticText1, background")
        << 0 << palette.color(QPalette::Button) << QColor(255, 250, 205);
    QTest::newRow("StaticText2, upper side")
        << 1 << palette.color(QPalette::ButtonText) << QColor(0, 128, 0);
    QTest::newRow("StaticText3, underside") << 2 << QColor(0, 0, 128) << QColor(255, 0, 0);
    // The colour already set, chosen again: still set, swapped and redrawn.
    QTest::newRow("StaticText1, the same colour again")
        << 0 << palette.color(QPalette::Button) << palette.color(QPalette::Button);
    QTest::newRow("StaticText2, the same colour again")
        << 1 << palette.color(QPalette::ButtonText) << palette.color(QPalette::ButtonText);
    QTest::newRow("StaticText3, the same colour again")
        << 2 << QColor(0, 0, 128) << QColor(0, 0, 128);
}

void TestSwatches::confirmRecolours() {
    QFETCH(int, label);
    QFETCH(QColor, preset);
    QFETCH(QColor, chosen);

    ProgramWindow window;
    QVERIFY(window.Show());
    TStaticText *const target = window.Label(label);
    const std::array<TColor, 3> before = window.Colours();
    // A scribble that only a redraw wipes out.
    window.form.Image1->Canvas().SetPixel(100, 100, vcl::RGB(255, 0, 255));

    window.Choose(target, chosen);
    QCOMPARE(int(window.openings.size()), 1);
    QCOMPARE(window.openings[0].preset, preset);

    const TColor rgb = vcl::FromQColor(chosen);
    QCOMPARE(target->Color(), rgb);
    for (int other = 0; other < 3; ++other)
        if (other != label)
            QCOMPARE(window.Label(other)->Color(), before[std::size_t(other)]);
    QCOMPARE(window.form.StaticText1->FontColor(), window.form.StaticText2->Color());
    QCOMPARE(window.form.StaticText2->FontColor(), window.form.StaticText1->Color());
    QCOMPARE(window.form.StaticText3->FontColor(), vcl::clWindow);
    // Only a colour of its own ends "Фон" following the window's.
    QCOMPARE(window.form.StaticText1->ParentColor(), label != 0);
    const QString mismatch = RasterMismatch(window);
    QVERIFY2(mismatch.isEmpty(), qPrintable(mismatch));

    // The label keeps the colour it was given: the next opening starts there.
    window.user = CancelPicker();
    window.Click(target);
    QCOMPARE(int(window.openings.size()), 2);
    QCOMPARE(window.openings[1].preset, chosen);
    QCOMPARE(target->Color(), rgb);
}

void TestSwatches::shortCutsOpenThePicker_data() {
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<int>("label");  // the one it opens the picker for; -1: none
    QTest::addColumn<QColor>("preset");

    const QPalette palette = QGuiApplication::palette();
    const int ctrl = Qt::ControlModifier;
    QTest::newRow("Ctrl+1, background")
        << int(Qt::Key_1) << ctrl << 0 << palette.color(QPalette::Button);
    QTest::newRow("Ctrl+2, upper side")
        << int(Qt::Key_2) << ctrl << 1 << palette.color(QPalette::ButtonText);
    QTest::newRow("Ctrl+3, underside") << int(Qt::Key_3) << ctrl << 2 << QColor(0, 0, 128);
    QTest::newRow("1 alone") << int(Qt::Key_1) << int(Qt::NoModifier) << -1 << QColor();
    QTest::newRow("Alt+3") << int(Qt::Key_3) << int(Qt::AltModifier) << -1 << QColor();
    QTest::newRow("Ctrl+4") << int(Qt::Key_4) << ctrl << -1 << QColor();
}

void TestSwatches::shortCutsOpenThePicker() {
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(int, label);
    QFETCH(QColor, preset);

    ProgramWindow window;
    QVERIFY(window.Show());
    QVERIFY(QTest::qWaitForWindowActive(&window.form));
    QCOMPARE(QApplication::focusWidget(), window.form.Button1);
    const QColor chosen(12, 200, 34);
    window.user = ConfirmInPicker(chosen);
    const std::array<TColor, 3> before = window.Colours();
    window.form.Image1->Canvas().SetPixel(100, 100, vcl::RGB(255, 0, 255));

    QTest::keyClick(window.form.windowHandle(), Qt::Key(key), Qt::KeyboardModifiers(modifiers));

    QCOMPARE(int(window.openings.size()), label < 0 ? 0 : 1);
    for (int i = 0; i < 3; ++i)
        QCOMPARE(window.Label(i)->Color(),
                 i == label ? vcl::FromQColor(chosen) : before[std::size_t(i)]);
    // The swatches take no focus: the keyboard stays with "Ok".
    QCOMPARE(window.form.focusWidget(), window.form.Button1);
    QVERIFY(window.form.isVisible());
    if (label < 0)
        return;
    QCOMPARE(window.openings[0].preset, preset);
    // Confirmed as after a click: the captions swapped, the plot redrawn.
    QCOMPARE(window.form.StaticText1->FontColor(), window.form.StaticText2->Color());
    QCOMPARE(window.form.StaticText2->FontColor(), window.form.StaticText1->Color());
    const QString mismatch = RasterMismatch(window);
    QVERIFY2(mismatch.isEmpty(), qPrintable(mismatch));
    // Its tool tip names the key.
    const TStaticText *target = window.Label(label);
    const QString keyName = target->ShortCut().toString(QKeySequence::NativeText);
    QCOMPARE(keyName, QKeySequence(key | modifiers).toString(QKeySequence::NativeText));
    QVERIFY2(target->toolTip().contains(keyName), qPrintable(target->toolTip()));
}

void TestSwatches::cancelChangesNothing_data() {
    QTest::addColumn<int>("label");
    QTest::addColumn<bool>("recoloured");

    for (int label = 0; label < 3; ++label) {
        QTest::addRow("StaticText%d at start", label + 1) << label << false;
        QTest::addRow("StaticText%d after choices", label + 1) << label << true;
    }
}

void TestSwatches::cancelChangesNothing() {
    QFETCH(int, label);
    QFETCH(bool, recoloured);

    ProgramWindow window;
    QVERIFY(window.Show());
    if (recoloured) {
        window.Choose(window.form.StaticText3, QColor(10, 200, 10));
        window.Choose(window.form.StaticText1, QColor(30, 30, 30));
    }
    // A scribble that only a redraw would wipe out.
    window.form.Image1->Canvas().SetPixel(100, 100, vcl::RGB(255, 0, 255));
    const std::array<TColor, 3> colours = window.Colours();
    const std::array<TColor, 3> fonts = window.CaptionColours();
    const bool followsWindow = window.form.StaticText1->ParentColor();
    const QByteArray raster = Bytes(window.Raster());
    const auto custom = window.form.ColorDialog1->CustomColors();

    const auto openedBefore = window.openings.size();
    window.user = [](QColorDialog &dialog) {
        // Whatever the user did in the picker before cancelling.
        dialog.setCurrentColor(QColor(1, 2, 3));
        QColorDialog::setCustomColor(0, QColor(4, 5, 6));
        PressPickerButton(dialog, QDialogButtonBox::Cancel);
    };
    window.Click(window.Label(label));
    QCOMPARE(window.openings.size(), openedBefore + 1);

    for (int i = 0; i < 3; ++i) {
        QCOMPARE(window.Label(i)->Color(), colours[std::size_t(i)]);
        QCOMPARE(window.Label(i)->FontColor(), fonts[std::size_t(i)]);
    }
    QCOMPARE(window.form.StaticText1->ParentColor(), followsWindow);
    QVERIFY2(Bytes(window.Raster()) == raster, "the raster changed");
    QVERIFY(window.form.ColorDialog1->CustomColors() == custom);
}

void TestSwatches::upperColourRecoloursFrame() {
    ProgramWindow window;
    QVERIFY(window.Show());
    window.Choose(window.form.StaticText2, QColor(0, 160, 0));

    // Every frame pixel that no underside point covers takes the new colour.
    const vcl::TCanvas &canvas = window.form.Image1->Canvas();
    const int w = Reference().width(), h = Reference().height();
    int framePixels = 0;
    const auto check = [&](int x, int y) {
        const PixelClass kind = ClassAt(x, y);
        if (kind == kBackground)
            return false;
        if (kind == kUpper) {
            ++framePixels;
            return canvas.Pixel(x, y) == vcl::RGB(0, 160, 0);
        }
        return true;
    };
    for (int x = 0; x < w; ++x)
        QVERIFY2(check(x, 0) && check(x, h - 1), qPrintable(QStringLiteral("column %1").arg(x)));
    for (int y = 0; y < h; ++y)
        QVERIFY2(check(0, y) && check(w - 1, y), qPrintable(QStringLiteral("row %1").arg(y)));
    QVERIFY(framePixels > w + h);
    const QString mismatch = RasterMismatch(window);
    QVERIFY2(mismatch.isEmpty(), qPrintable(mismatch));
}

void TestSwatches::equalBackgroundAndUpperLeaveCaptionsUnreadable() {
    ProgramWindow window;
    QVERIFY(window.Show());
    // Readable at start: the check sees a caption when there is one.
    QVERIFY(!CaptionInvisible(window.form.StaticText1));
    QVERIFY(!CaptionInvisible(window.form.StaticText2));

    const QColor same(70, 130, 180);
    window.Choose(window.form.StaticText1, same);
    window.Choose(window.form.StaticText2, same);
    for (const QColor next : {QColor(255, 0, 0), QColor(0, 0, 128)}) {
        QCOMPARE(window.form.StaticText1->FontColor(), vcl::FromQColor(same));
        QCOMPARE(window.form.StaticText2->FontColor(), vcl::FromQColor(same));
        QVERIFY(CaptionInvisible(window.form.StaticText1));
        QVERIFY(CaptionInvisible(window.form.StaticText2));
        QVERIFY(!CaptionInvisible(window.form.StaticText3));
        window.Choose(window.form.StaticText3, next);
    }
}

void TestSwatches::pickerIsModalToTheWindow() {
    ProgramWindow window;
    QVERIFY(window.Show());
    window.user = [&window](QColorDialog &dialog) {
        if (window.openings.size() == 1)
            // The window takes no clicks while the picker is open.
            window.Click(window.form.StaticText2);
        PressPickerButton(dialog, QDialogButtonBox::Cancel);
    };
    window.Click(window.form.StaticText3);

    QCOMPARE(int(window.openings.size()), 1);
    const PickerOpening &seen = window.openings[0];
    QVERIFY(seen.modal);
    QVERIFY(seen.activeModalIsPicker);
    QCOMPARE(seen.parent, &window.form);
    QCOMPARE(QApplication::activeModalWidget(), nullptr);
}

void TestSwatches::pickerPlacement_data() {
    QTest::addColumn<QList<QRect>>("monitors");
    QTest::addColumn<QPoint>("window");
    QTest::addColumn<QRect>("monitor");
    QTest::addColumn<QString>("name");

    // Side by side (screens/two-monitors.json).
    const QRect left(0, 0, 1280, 1024), right(1280, 0, 1920, 1200);
    const QList<QRect> sideBySide{left, right};
    QTest::newRow("on the left monitor") << sideBySide << QPoint(192, 175) << left << "left";
    QTest::newRow("on the right monitor")
        << sideBySide << QPoint(1280 + 300, 200) << right << "right";
    QTest::newRow("mostly on the right")
        << sideBySide << QPoint(1280 - 200, 100) << right << "right";
    QTest::newRow("mostly on the left") << sideBySide << QPoint(1280 - 424, 100) << left << "left";
    // The centre is on the left monitor, the larger part on the right.
    QTest::newRow("centre left, most area right")
        << sideBySide << QPoint(1280 - 322, 800) << right << "right";
    // On neither: the nearest by distance, which is not the primary one.
    QTest::newRow("below the right monitor, on none")
        << sideBySide << QPoint(2000, 1300) << right << "right";
    // Below both, under the left one's width: 237 pixels below the left
    // monitor, but only 227 across and 61 down from the right one.
    QTest::newRow("below the left monitor, nearer the right")
        << sideBySide << QPoint(430, 1260) << right << "right";

    // One above the other (screens/stacked-monitors.json), the lower one
    // narrower.
    const QRect upper(0, 0, 1920, 1080), lower(0, 1080, 1280, 1024);
    const QList<QRect> stacked{upper, lower};
    QTest::newRow("stacked: on the upper monitor")
        << stacked << QPoint(192, 175) << upper << "upper";
    QTest::newRow("stacked: on the lower monitor")
        << stacked << QPoint(300, 1300) << lower << "lower";
    QTest::newRow("stacked: mostly on the lower")
        << stacked << QPoint(300, 1080 - 150) << lower << "lower";
    QTest::newRow("stacked: mostly on the upper")
        << stacked << QPoint(300, 1080 - 300) << upper << "upper";
    // Right of the lower monitor, on none: 81 across and 121 down from the
    // upper one, 721 across from the lower one.
    QTest::newRow("stacked: right of the lower, nearer the upper")
        << stacked << QPoint(2000, 1200) << upper << "upper";
    QTest::newRow("stacked: below the lower, on none")
        << stacked << QPoint(400, 2200) << lower << "lower";

    // Corner to corner (screens/diagonal-monitors.json).
    const QRect first(0, 0, 1280, 1024), second(1280, 1024, 1920, 1200);
    const QList<QRect> diagonal{first, second};
    QTest::newRow("diagonal: on the first monitor")
        << diagonal << QPoint(192, 175) << first << "first";
    QTest::newRow("diagonal: on the second monitor")
        << diagonal << QPoint(1500, 1200) << second << "second";
    // In the empty quarter beside the first monitor: 121 across from it,
    // 525 up from the second.
    QTest::newRow("diagonal: right of the first, on none")
        << diagonal << QPoint(1400, 100) << first << "first";
    // Below the first monitor, left of the second: 57 pixels from the
    // second's left edge, 177 below the first.
    QTest::newRow("diagonal: below the first, nearer the second")
        << diagonal << QPoint(600, 1200) << second << "second";
}

void TestSwatches::pickerPlacement() {
    QFETCH(QList<QRect>, monitors);
    QFETCH(QPoint, window);
    QFETCH(QRect, monitor);
    QFETCH(QString, name);

    // Qt lists the monitors in an order of its own.
    const auto byPosition = [](const QRect &a, const QRect &b) {
        return std::pair(a.top(), a.left()) < std::pair(b.top(), b.left());
    };
    QList<QRect> screens;
    for (const QScreen *screen : QGuiApplication::screens())
        screens.append(screen->geometry());
    std::sort(screens.begin(), screens.end(), byPosition);
    std::sort(monitors.begin(), monitors.end(), byPosition);
    if (screens != monitors)
        QSKIP("needs another screen configuration (screens/*-monitors.json)");

    ProgramWindow shown;
    shown.form.move(window);
    QVERIFY(shown.Show());
    QCOMPARE(shown.form.frameGeometry().topLeft(), window);
    shown.Click(shown.form.StaticText3);

    QCOMPARE(int(shown.openings.size()), 1);
    const PickerOpening &seen = shown.openings[0];
    QCOMPARE(seen.screen, name);
    const int w = seen.frame.width(), h = seen.frame.height();
    QVERIFY(w > 0 && h > 0 && w < monitor.width() && h < monitor.height());
    QCOMPARE(seen.frame.topLeft(), QPoint(monitor.left() + (monitor.width() - w) / 2,
                                          monitor.top() + (monitor.height() - h) / 3));
}

void TestSwatches::customColourEdits_data() {
    QTest::addColumn<bool>("confirm");
    QTest::newRow("kept after a confirm") << true;
    QTest::newRow("restored after a cancel") << false;
}

void TestSwatches::customColourEdits() {
    QFETCH(bool, confirm);
    constexpr int kSlot = 5;
    const QRgb earlier = qRgb(12, 34, 56), edited = qRgb(200, 100, 50);

    // Each run of the program starts with all sixteen unset, whatever an
    // earlier window left in Qt's dialogs.
    ProgramWindow window;
    QVERIFY(window.Show());
    window.user = [&](QColorDialog &dialog) {
        QColorDialog::setCustomColor(kSlot, QColor(earlier));
        PressPickerButton(dialog, QDialogButtonBox::Ok);
    };
    window.Click(window.form.StaticText1);
    QVERIFY(std::all_of(window.openings[0].custom.begin(), window.openings[0].custom.end(),
                        [](QRgb c) { return c == kUnset; }));

    window.user = [&](QColorDialog &dialog) {
        QColorDialog::setCustomColor(kSlot, QColor(edited));
        PressPickerButton(dialog, confirm ? QDialogButtonBox::Ok : QDialogButtonBox::Cancel);
    };
    window.Click(window.form.StaticText2);
    QCOMPARE(window.openings[1].custom[kSlot], earlier);

    // Reopened from another label.
    window.user = CancelPicker();
    window.Click(window.form.StaticText3);
    QCOMPARE(int(window.openings.size()), 3);
    const QRgb expected = confirm ? edited : earlier;
    for (int i = 0; i < vcl::TColorDialog::kCustomColorCount; ++i)
        QCOMPARE(Hex(window.openings[2].custom[std::size_t(i)]),
                 Hex(i == kSlot ? expected : kUnset));
    QCOMPARE(window.form.ColorDialog1->CustomColors()[kSlot], expected);
}

void TestSwatches::randomEventStorm() {
    // Hundreds of redraws: left out where each costs many times more (the
    // software arithmetic, an emulator; tests/CMakeLists.txt).
    if (qEnvironmentVariableIsSet("HORIZON_SKIP_STORM"))
        QSKIP("left out here: HORIZON_SKIP_STORM is set");
    // Another seed can be given in HORIZON_STORM_SEED.
    bool given = false;
    const uint seed = qEnvironmentVariableIntValue("HORIZON_STORM_SEED", &given);
    const std::uint32_t actualSeed = given ? seed : 20240611u;
    std::mt19937 random(actualSeed);
    const auto below = [&random](int n) { return int(random() % std::uint32_t(n)); };

    ProgramWindow window;
    QVERIFY(window.Show());
    vcl::TCanvas &raster = window.form.Image1->Canvas();

    // The model: each label's colour and text colour.
    std::array<TColor, 3> colours{vcl::clBtnFace, vcl::clBtnText, vcl::clNavy};
    std::array<TColor, 3> fonts{vcl::clWindowText, vcl::clWindow, vcl::clWindow};

    constexpr int kSteps = 1000;
    for (int step = 0; step < kSteps; ++step) {
        const int label = below(3);
        const int kind = below(10);
        bool confirmed = true;
        TColor chosen = 0;
        if (kind < 3) {
            confirmed = false;
        } else if (kind == 3) {
            chosen = vcl::ColorToRGB(colours[std::size_t(label)]);  // the same colour again
        } else if (kind == 4) {
            chosen = vcl::ColorToRGB(colours[std::size_t(below(3))]);  // another label's colour
        } else {
            chosen = TColor(random() & 0xFFFFFFu);
        }
        // A scribble in the raster: a confirmed choice redraws over it, a
        // cancelled one leaves it.
        const QPoint scribble(below(Reference().width()), below(Reference().height()));
        const TColor mark = ~raster.Pixel(scribble.x(), scribble.y()) & 0xFFFFFFu;
        raster.SetPixel(scribble.x(), scribble.y(), mark);

        window.user = confirmed ? ConfirmInPicker(vcl::ToQColor(chosen)) : CancelPicker();
        const auto opened = window.openings.size();
        window.Click(window.Label(label));

        QString failure;
        if (window.openings.size() != opened + 1)
            failure = QStringLiteral("the picker did not open");
        else if (vcl::FromQColor(window.openings.back().preset) !=
                 vcl::ColorToRGB(colours[std::size_t(label)]))
            failure =
                QStringLiteral("the picker opened at %1").arg(window.openings.back().preset.name());
        if (confirmed) {
            colours[std::size_t(label)] = chosen;
            fonts[0] = colours[1];
            fonts[1] = colours[0];
        }
        for (int i = 0; i < 3 && failure.isEmpty(); ++i) {
            if (window.Label(i)->Color() != colours[std::size_t(i)])
                failure = QStringLiteral("StaticText%1 has colour %2, expected %3")
                              .arg(i + 1)
                              .arg(vcl::ColorToString(window.Label(i)->Color()),
                                   vcl::ColorToString(colours[std::size_t(i)]));
            else if (window.Label(i)->FontColor() != fonts[std::size_t(i)])
                failure = QStringLiteral("StaticText%1 has text colour %2, expected %3")
                              .arg(i + 1)
                              .arg(vcl::ColorToString(window.Label(i)->FontColor()),
                                   vcl::ColorToString(fonts[std::size_t(i)]));
        }
        if (failure.isEmpty() && !confirmed) {
            if (raster.Pixel(scribble.x(), scribble.y()) != mark)
                failure = QStringLiteral("the raster was redrawn after a cancel");
            const std::array<TColor, 3> byClass{colours[0], colours[1], colours[2]};
            raster.SetPixel(scribble.x(), scribble.y(),
                            byClass[ClassAt(scribble.x(), scribble.y())]);
        }
        if (failure.isEmpty())
            failure = RasterMismatch(window.Raster(), colours[0], colours[1], colours[2]);
        QVERIFY2(
            failure.isEmpty(),
            qPrintable(
                QStringLiteral("seed %1 (HORIZON_STORM_SEED), step %2, %3 on StaticText%4: %5")
                    .arg(actualSeed)
                    .arg(step)
                    .arg(confirmed ? QStringLiteral("confirm %1").arg(vcl::ColorToString(chosen))
                                   : QStringLiteral("cancel"))
                    .arg(label + 1)
                    .arg(failure)));
    }
}

void TestSwatches::themeChangeFollowed() {
    // The desktop theme changes while the window is open: the window and
    // "Фон", whose colour is the window's, take the new button face at once;
    // the plot keeps its pixels until it is next drawn, and that drawing is
    // in the new colours.
    ProgramWindow window;
    QVERIFY(window.Show());
    const QPalette before = QGuiApplication::palette();
    const auto restore = qScopeGuard([&before] { QApplication::setPalette(before); });
    const QByteArray raster = Bytes(window.Raster());

    QPalette theme = before;
    const QColor face(60, 90, 140), faceText(250, 230, 120);
    theme.setColor(QPalette::Button, face);
    theme.setColor(QPalette::ButtonText, faceText);
    QApplication::setPalette(theme);

    const auto shown = [&window](QPoint at) {
        QScreen *screen = window.form.screen();
        const QImage shot = screen->grabWindow(window.form.winId()).toImage();
        return QColor(shot.pixel(at));
    };
    // Where the window shows its own background, and inside "Фон".
    const QPoint background(window.form.width() - 4, window.form.height() - 4);
    const QPoint swatch = window.At(window.form.StaticText1, QPoint(3, 14));
    QTRY_COMPARE(window.form.palette().color(QPalette::Window), face);
    QTRY_COMPARE(shown(background), face);
    QTRY_COMPARE(shown(swatch), face);
    QCOMPARE(window.form.StaticText1->Color(), vcl::clBtnFace);
    QVERIFY2(Bytes(window.Raster()) == raster, "the plot was redrawn by the theme change");

    window.Choose(window.form.StaticText3, QColor(200, 0, 0));
    const QString mismatch = RasterMismatch(window);
    QVERIFY2(mismatch.isEmpty(), qPrintable(mismatch));
    QCOMPARE(window.form.Image1->Canvas().Pixel(0, 0), vcl::FromQColor(faceText));
    QCOMPARE(window.form.Image1->Canvas().Pixel(200, 1), vcl::FromQColor(face));
}

QTEST_MAIN(TestSwatches)
#include "test_swatches.moc"
