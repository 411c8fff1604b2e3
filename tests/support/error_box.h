// Catches the application's error box while the code under test waits in it:
// polls for a modal window, notes what it shows and presses its OK button,
// so the code that raised it carries on.
#pragma once

#include <QAbstractButton>
#include <QApplication>
#include <QList>
#include <QMessageBox>
#include <QStringList>
#include <QTimer>

struct SeenBox {
    bool isMessageBox = false;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QList<QMessageBox::StandardButton> buttons;
    // Each button's caption, as the user reads it, in the order of buttons.
    QStringList captions;
    QString text;
};

class ErrorBoxWatcher {
public:
    ErrorBoxWatcher() {
        timer_.setInterval(10);
        QObject::connect(&timer_, &QTimer::timeout, [this] { Poll(); });
        timer_.start();
    }

    // Every modal window seen so far, oldest first.
    const QList<SeenBox> &Seen() const { return seen_; }

private:
    void Poll() {
        QWidget *modal = QApplication::activeModalWidget();
        if (!modal)
            return;
        SeenBox seen;
        auto *box = qobject_cast<QMessageBox *>(modal);
        if (box) {
            seen.isMessageBox = true;
            seen.icon = box->icon();
            seen.text = box->text();
            for (QAbstractButton *button : box->buttons()) {
                seen.buttons.append(box->standardButton(button));
                seen.captions.append(button->text());
            }
        }
        seen_.append(seen);
        // Dismiss it as a user would; anything else modal is simply closed,
        // so a wrong window cannot hang the test.
        if (QAbstractButton *ok = box ? box->button(QMessageBox::Ok) : nullptr)
            ok->click();
        else
            modal->close();
    }

    QTimer timer_;
    QList<SeenBox> seen_;
};
