// A form of the tests' own whose layout is built in code, to reach what the
// program's own layout cannot show: a handler's failure where it meets the
// error box or ends the program, and layouts that do not match their form.
// Its handlers count their calls, or fail on purpose.
//
// A test that includes this file also includes "support/moc_seam_form.cpp",
// which the build's moc makes from it.
#pragma once

#include <QString>
#include <QStringList>
#include <new>
#include <stdexcept>

#include "vcl/canvas.h"
#include "vcl/forms.h"
#include "vcl/labels.h"

class SeamForm : public vcl::TForm {
    Q_OBJECT
    Q_PROPERTY(vcl::TStaticText *Label1 MEMBER Label1)

public:
    // What stands in the layout under Label1's name.
    enum class Component { Label, PlainWidget, Missing };

    struct Layout {
        QString onCreate = {};
        QString onClick = {};  // Label1's
        Component component = Component::Label;
        QString panelOnClick = {};  // names a handler on a plain child, Panel1
        QString shortCut = {};      // Label1's
        QStringList legend = {};    // where not empty, an image, Image1, with this legend
    };

    vcl::TStaticText *Label1 = nullptr;
    int calls = 0;

    explicit SeamForm(const Layout &layout) {
        setObjectName(QStringLiteral("SeamForm"));
        resize(200, 100);
        QWidget *component = nullptr;
        if (layout.component == Component::Label)
            component = new vcl::TStaticText(this);
        else if (layout.component == Component::PlainWidget)
            component = new QWidget(this);
        if (component) {
            component->setObjectName(QStringLiteral("Label1"));
            component->setGeometry(10, 10, 80, 20);
            if (!layout.onClick.isEmpty())
                component->setProperty("OnClick", layout.onClick);
            if (!layout.shortCut.isEmpty())
                component->setProperty("ShortCut", layout.shortCut);
        }
        if (!layout.panelOnClick.isEmpty()) {
            auto *panel = new QWidget(this);
            panel->setObjectName(QStringLiteral("Panel1"));
            panel->setProperty("OnClick", layout.panelOnClick);
        }
        if (!layout.legend.isEmpty()) {
            auto *image = new vcl::TImage(this);
            image->setObjectName(QStringLiteral("Image1"));
            image->setProperty("Legend", layout.legend);
        }
        if (!layout.onCreate.isEmpty())
            setProperty("OnCreate", layout.onCreate);
        Loaded();
    }

public Q_SLOTS:
    void Count(QObject *) { ++calls; }
    void FailStd(QObject *) {
        ++calls;
        throw std::runtime_error("Не удалось построить график");
    }
    void FailOther(QObject *) {
        ++calls;
        throw 42;
    }
    void FailAlloc(QObject *) {
        ++calls;
        throw std::bad_alloc();
    }
};
