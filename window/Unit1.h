// The program's window: the plot on the left; on the right "Ok" and the
// three colour swatches, which are the plot's legend and its colour
// controls.
#pragma once

#include <QObject>

#include "plot/horizon_plot.h"
#include "vcl/button.h"
#include "vcl/canvas.h"
#include "vcl/colordialog.h"
#include "vcl/forms.h"
#include "vcl/labels.h"

class TForm1 : public vcl::TForm {
    Q_OBJECT
    // Published: the layout's components are bound to these by name.
    Q_PROPERTY(vcl::TImage *Image1 MEMBER Image1)
    Q_PROPERTY(vcl::TStaticText *StaticText1 MEMBER StaticText1)
    Q_PROPERTY(vcl::TStaticText *StaticText2 MEMBER StaticText2)
    Q_PROPERTY(vcl::TColorDialog *ColorDialog1 MEMBER ColorDialog1)
    Q_PROPERTY(vcl::TButton *Button1 MEMBER Button1)
    Q_PROPERTY(vcl::TStaticText *StaticText3 MEMBER StaticText3)

public:
    // The components, made by the layout (Unit1.ui).
    vcl::TImage *Image1 = nullptr;
    vcl::TStaticText *StaticText1 = nullptr;  // background colour
    vcl::TStaticText *StaticText2 = nullptr;  // upper-side colour
    vcl::TColorDialog *ColorDialog1 = nullptr;
    vcl::TButton *Button1 = nullptr;
    vcl::TStaticText *StaticText3 = nullptr;  // underside colour

    // Builds the window from its layout; the creation handler runs later,
    // from TForm::DoCreate.
    explicit TForm1(QWidget *parent = nullptr);

public Q_SLOTS:
    // Published: the layout names these as the handlers of its events.
    void FormCreate(QObject *Sender);
    void Button1Click(QObject *Sender);
    // The click handler of all three swatches, not only StaticText2's: the
    // layout binds each swatch's click to it, and Sender is the swatch
    // clicked, whose colour the picker starts from and changes.
    void StaticText2Click(QObject *Sender);

protected:
    // The plot state.
    THorizont Horizont;
    double XMin = 0.0;
    double YMin = 0.0;
    double XMax = 0.0;
    double YMax = 0.0;

    // A full redraw of the surface f in the swatches' current colours.
    void DrawSurface(TSurfaceFunc f);
    // The background and a one-pixel frame in the upper-side colour.
    void ClearImage();
    // Both horizons sized to W + 100 columns and set to their start values.
    void ResetHorizont();
};
