#include "Unit1.h"

#include "ui_Unit1.h"

TForm1::TForm1(QWidget *parent) : vcl::TForm(parent) {
    Ui::TForm1().setupUi(this);
    Loaded();
}

void TForm1::FormCreate(QObject *) {
    XMin = -5.0;
    XMax = 5.0;
    YMin = -5.0;
    YMax = 5.0;
    DrawSurface(SurfaceFunc);
}

void TForm1::Button1Click(QObject *) {
    close();
}

void TForm1::StaticText2Click(QObject *Sender) {
    vcl::TStaticText *label = vcl::As<vcl::TStaticText>(Sender);
    ColorDialog1->SetColor(label->Color());
    if (!ColorDialog1->Execute())
        return;
    label->SetColor(ColorDialog1->Color());
    // Each of the two writes its caption in the other's background colour.
    StaticText1->SetFontColor(StaticText2->Color());
    StaticText2->SetFontColor(StaticText1->Color());
    DrawSurface(SurfaceFunc);
}
