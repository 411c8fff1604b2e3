// The colour picker answered through its own buttons, as a user answers it.
#pragma once

#include <QColorDialog>
#include <QDialogButtonBox>
#include <QPushButton>
#include <QtGlobal>

// Clicks the open picker's OK or Cancel button; where it has no such
// button, says so and closes the picker unanswered.
inline bool PressPickerButton(QColorDialog &picker, QDialogButtonBox::StandardButton which) {
    auto *box = picker.findChild<QDialogButtonBox *>();
    QPushButton *button = box ? box->button(which) : nullptr;
    if (!button) {
        qWarning("the picker has no %s button", which == QDialogButtonBox::Ok ? "OK" : "Cancel");
        picker.reject();
        return false;
    }
    button->click();
    return true;
}
