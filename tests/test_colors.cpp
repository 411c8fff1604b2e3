// The two forms of TColor: plain RGB, 0x00BBGGRR, and the desktop's system
// colours; how a layout names them, and what is in neither form.
#include <QApplication>
#include <QTest>
#include <stdexcept>

#include "vcl/colors.h"

class TestColors : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void rgbLayout_data();
    void rgbLayout();
    void colourNames_data();
    void colourNames();
    void colourValues_data();
    void colourValues();
};

// 0x00BBGGRR: red in the lowest byte, blue in the third.
void TestColors::rgbLayout_data() {
    QTest::addColumn<vcl::TColor>("color");
    QTest::addColumn<QColor>("shown");
    QTest::newRow("red") << vcl::TColor(0x000000FF) << QColor(255, 0, 0);
    QTest::newRow("green") << vcl::TColor(0x0000FF00) << QColor(0, 255, 0);
    QTest::newRow("blue") << vcl::TColor(0x00FF0000) << QColor(0, 0, 255);
    QTest::newRow("RGB(0x12, 0x34, 0x56)")
        << vcl::RGB(0x12, 0x34, 0x56) << QColor(0x12, 0x34, 0x56);
}

// What Qt is given to show, the raster's pixel value included (the canvas
// stores RGBToPixel's, test_canvas), and the way back.
void TestColors::rgbLayout() {
    QFETCH(vcl::TColor, color);
    QFETCH(QColor, shown);

    QCOMPARE(QColor::fromRgba(vcl::RGBToPixel(color)), shown);
    QCOMPARE(vcl::ToQColor(color), shown);
    QCOMPARE(vcl::FromQColor(shown), color);
    QCOMPARE(vcl::ColorToRGB(color), color);
}

void TestColors::colourNames_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<vcl::TColor>("color");
    QTest::newRow("clBlack") << "clBlack" << true << vcl::TColor(0x00000000);
    QTest::newRow("clWhite") << "clWhite" << true << vcl::TColor(0x00FFFFFF);
    QTest::newRow("clNavy") << "clNavy" << true << vcl::TColor(0x00800000);
    QTest::newRow("clWindow") << "clWindow" << true << vcl::TColor(0x80000005);
    QTest::newRow("clWindowText") << "clWindowText" << true << vcl::TColor(0x80000008);
    QTest::newRow("clBtnFace") << "clBtnFace" << true << vcl::TColor(0x8000000F);
    QTest::newRow("clBtnText") << "clBtnText" << true << vcl::TColor(0x80000012);
    QTest::newRow("hex RGB") << "$00563412" << true << vcl::RGB(0x12, 0x34, 0x56);
    QTest::newRow("hex system colour") << "$8000000D" << true << vcl::TColor(0x8000000D);
    QTest::newRow("empty") << "" << false << vcl::TColor(0);
    QTest::newRow("unknown identifier") << "clNowhere" << false << vcl::TColor(0);
    QTest::newRow("name without cl") << "Navy" << false << vcl::TColor(0);
    QTest::newRow("hex too short") << "$563412" << false << vcl::TColor(0);
    QTest::newRow("hex too long") << "$000563412" << false << vcl::TColor(0);
    QTest::newRow("not a hex digit") << "$0056341G" << false << vcl::TColor(0);
    QTest::newRow("C notation") << "0x00563412" << false << vcl::TColor(0);
    QTest::newRow("sign") << "$+0563412" << false << vcl::TColor(0);
    QTest::newRow("blank inside") << "$ 0563412" << false << vcl::TColor(0);
    QTest::newRow("blank after") << "$0563412 " << false << vcl::TColor(0);
}

// A valid name reads as its colour and the colour writes back as the name.
void TestColors::colourNames() {
    QFETCH(QString, name);
    QFETCH(bool, valid);
    QFETCH(vcl::TColor, color);

    if (!valid) {
        QVERIFY_THROWS_EXCEPTION(std::invalid_argument, vcl::StringToColor(name));
        return;
    }
    QCOMPARE(vcl::StringToColor(name), color);
    QCOMPARE(vcl::ColorToString(color), name);
}

void TestColors::colourValues_data() {
    QTest::addColumn<vcl::TColor>("color");
    QTest::addColumn<bool>("valid");
    QTest::newRow("black") << vcl::TColor(0x00000000) << true;
    QTest::newRow("white") << vcl::TColor(0x00FFFFFF) << true;
    QTest::newRow("high byte 0x01") << vcl::TColor(0x01000000) << false;
    QTest::newRow("high byte 0x7F") << vcl::TColor(0x7F123456) << false;
    QTest::newRow("high byte 0x81") << vcl::TColor(0x81000005) << false;
    QTest::newRow("high byte 0xFF") << vcl::TColor(0xFF000000) << false;
    QTest::newRow("system colour not in use") << vcl::TColor(0x80000001) << false;
}

// RGB values pass unchanged; a value in neither form is refused (and so is
// drawing with it, test_canvas).
void TestColors::colourValues() {
    QFETCH(vcl::TColor, color);
    QFETCH(bool, valid);

    if (valid) {
        QCOMPARE(vcl::ColorToRGB(color), color);
        return;
    }
    QVERIFY_THROWS_EXCEPTION(std::invalid_argument, vcl::ColorToRGB(color));
    QVERIFY_THROWS_EXCEPTION(std::invalid_argument, vcl::ToQColor(color));
}

QTEST_MAIN(TestColors)
#include "test_colors.moc"
