// A static text label that is also a colour swatch: a fixed-size box with a
// one-pixel border, filled with its colour, its caption centred along the
// top in its text colour. A left-button press and release inside it is a
// click, and so is its shortcut key pressed anywhere in its window: the
// label still never takes the keyboard focus.
#pragma once

#include <QKeySequence>
#include <QString>
#include <QWidget>

#include "colors.h"
#include "held_keys.h"

class QShortcut;

namespace vcl {

class TStaticText : public QWidget {
    Q_OBJECT
    // What a layout sets, by name; the program itself uses the functions.
    Q_PROPERTY(QString Caption READ Caption WRITE SetCaption)
    Q_PROPERTY(QString Color READ ColorName WRITE SetColorName)
    Q_PROPERTY(QString FontColor READ FontColorName WRITE SetFontColorName)
    Q_PROPERTY(bool ParentColor READ ParentColor WRITE SetParentColor)
    Q_PROPERTY(int FontHeight READ FontHeight WRITE SetFontHeight)
    Q_PROPERTY(QString ShortCut READ ShortCutName WRITE SetShortCutName)

public:
    explicit TStaticText(QWidget *parent = nullptr);

    QString Caption() const { return caption_; }
    void SetCaption(const QString &caption);

    // The background colour. While ParentColor holds it is the colour of
    // the window the label sits on; setting a colour ends that.
    TColor Color() const { return parentColor_ ? ParentFormColor() : color_; }
    void SetColor(TColor color);
    bool ParentColor() const { return parentColor_; }
    void SetParentColor(bool parentColor);

    // The font's character height at the design resolution; the window
    // fits the font to the desktop's.
    int FontHeight() const { return fontHeight_; }
    void SetFontHeight(int pixels) { fontHeight_ = pixels; }

    TColor FontColor() const { return fontColor_; }
    void SetFontColor(TColor color);

    // The key that clicks the label while its window is active; none by
    // default. Only a new press of it clicks: not its auto-repeat, nor the
    // key already down when the window got the focus.
    QKeySequence ShortCut() const;
    void SetShortCut(const QKeySequence &key);

Q_SIGNALS:
    void Click(QObject *sender);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    TColor ParentFormColor() const;
    QString ColorName() const { return ColorToString(Color()); }
    void SetColorName(const QString &name) { SetColor(StringToColor(name)); }
    QString FontColorName() const { return ColorToString(fontColor_); }
    void SetFontColorName(const QString &name) { SetFontColor(StringToColor(name)); }
    QString ShortCutName() const { return ShortCut().toString(QKeySequence::PortableText); }
    // Throws std::runtime_error for a name that is no key.
    void SetShortCutName(const QString &name);

    QString caption_;
    TColor color_ = clBtnFace;
    TColor fontColor_ = clWindowText;
    bool parentColor_ = false;
    int fontHeight_ = 11;
    bool pressed_ = false;
    QShortcut *shortCut_ = nullptr;
    // Which presses of the shortcut's key are new ones, as the window sees
    // them, and whether the press the shortcut answers now is one.
    HeldKeys held_;
    bool newPress_ = false;
};

}  // namespace vcl
