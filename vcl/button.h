// A push button with a caption. A click, Space, or Enter while it has the
// focus presses it. It is never the window's default or cancel button.
#pragma once

#include <QPushButton>

namespace vcl {

class TButton : public QPushButton {
    Q_OBJECT
    Q_PROPERTY(QString Caption READ text WRITE setText)

public:
    explicit TButton(QWidget *parent = nullptr);

Q_SIGNALS:
    void Click(QObject *sender);
};

}  // namespace vcl
