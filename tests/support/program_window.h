// The program's window as the program builds it, with a user who answers
// the colour picker each time it opens: what the picker showed is noted,
// then the user's answer runs while it is still open.
#pragma once

#include <QColorDialog>
#include <QScreen>
#include <QtTest>
#include <array>
#include <functional>
#include <vector>

#include "common/plot_probe.h"
#include "support/picker_buttons.h"

// What the user does in the open picker.
using PickerAnswer = std::function<void(QColorDialog &)>;

inline PickerAnswer ConfirmInPicker(QColor colour) {
    return [colour](QColorDialog &picker) {
        picker.setCurrentColor(colour);
        PressPickerButton(picker, QDialogButtonBox::Ok);
    };
}

inline PickerAnswer CancelPicker() {
    return [](QColorDialog &picker) { PressPickerButton(picker, QDialogButtonBox::Cancel); };
}

// What the picker showed when it opened.
struct PickerOpening {
    QColor preset;
    bool modal = false;
    bool activeModalIsPicker = false;
    QWidget *parent = nullptr;
    QRect frame;
    QString screen;
    std::array<QRgb, vcl::TColorDialog::kCustomColorCount> custom{};
};

struct ProgramWindow {
    PlotProbe form;
    std::vector<PickerOpening> openings;
    PickerAnswer user = CancelPicker();

    ProgramWindow() {
        form.DoCreate();
        QObject::connect(form.ColorDialog1, &vcl::TColorDialog::Shown, form.ColorDialog1,
                         [this](QColorDialog *picker) {
                             PickerOpening seen;
                             seen.preset = picker->currentColor();
                             seen.modal = picker->isModal();
                             seen.activeModalIsPicker = QApplication::activeModalWidget() == picker;
                             seen.parent = picker->parentWidget();
                             seen.frame = picker->frameGeometry();
                             seen.screen = picker->screen()->name();
                             for (int i = 0; i < vcl::TColorDialog::kCustomColorCount; ++i)
                                 seen.custom[std::size_t(i)] = QColorDialog::customColor(i).rgba();
                             openings.push_back(seen);
                             user(*picker);
                         });
    }

    bool Show() {
        form.show();
        return QTest::qWaitForWindowExposed(&form);
    }

    // The swatches in the window's order: "Фон", "График (верх)", "График (низ)".
    vcl::TStaticText *Label(int index) const {
        return std::array{form.StaticText1, form.StaticText2, form.StaticText3}[std::size_t(index)];
    }

    // Each swatch's colour, and the colour of its caption, in that order.
    std::array<vcl::TColor, 3> Colours() const {
        return {form.StaticText1->Color(), form.StaticText2->Color(), form.StaticText3->Color()};
    }
    std::array<vcl::TColor, 3> CaptionColours() const {
        return {form.StaticText1->FontColor(), form.StaticText2->FontColor(),
                form.StaticText3->FontColor()};
    }

    // A point of the label in the window's coordinates.
    QPoint At(const vcl::TStaticText *label, QPoint inside) const {
        return label->mapTo(&form, inside);
    }

    // A left click on the label, delivered to the window as the windowing
    // system delivers it.
    void Click(const vcl::TStaticText *label) {
        QTest::mouseClick(form.windowHandle(), Qt::LeftButton, {},
                          At(label, label->rect().center()));
    }

    void Choose(const vcl::TStaticText *label, QColor colour) {
        user = ConfirmInPicker(colour);
        Click(label);
    }

    const QImage &Raster() const { return form.Image1->Picture(); }
};
