#include "button.h"

namespace vcl {

TButton::TButton(QWidget *parent) : QPushButton(parent) {
    // Outside dialogs Qt's buttons ignore Enter; a focused desktop button
    // answers it. Being auto-default only affects the focused button, so
    // this does not make it the window's default button.
    setAutoDefault(true);
    setDefault(false);
    connect(this, &QPushButton::clicked, this, [this] { Q_EMIT Click(this); });
}

}  // namespace vcl
