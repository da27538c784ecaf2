// LumoSetInt: an integer spin control, a framed number over two arrows that step and repeat.
#pragma once

#include <QRect>
#include <QSize>
#include <QString>
#include <QWidget>

class QFocusEvent;
class QKeyEvent;
class QLabel;
class QPushButton;
class QTimer;

// Where the parts of a spin control go, for a font and a display frame.
struct LumoSetIntGeometry
{
    QRect display;
    QRect upButton;
    QRect downButton;
    QSize size; // the control's own fixed size
};

// The side of the square arrow buttons, in pixels.
inline constexpr int ArrowButtonSize = 13;

// The side of the arrow bitmaps (editor/bitmaps.h), in pixels.
inline constexpr int ArrowSide = 9;

// The geometry of a control showing `digits` characters of a font whose widest character is
// maxCharWidth and whose height is fontHeight, with a display frame frameWidth thick. The display
// is at least two arrow buttons wide; the arrows sit side by side under its middle.
LumoSetIntGeometry lumoSetIntGeometry(int maxCharWidth, int fontHeight, int frameWidth, int digits);

// The text shown for value: format 0 zero-padded to digits, 2 space-padded to digits, any other
// format plain.
QString lumoSetIntText(int value, int format, int digits);

class LumoSetInt : public QWidget
{
    Q_OBJECT

public:
    // A control for [minimum, maximum] showing value (clamped) in the given format. A minimum
    // above the maximum leaves a control fixed at the minimum. The control gives itself a fixed
    // size from its font at construction.
    LumoSetInt(int minimum, int maximum, int value, int format, QWidget *parent = nullptr);
    ~LumoSetInt() override;

    // Stores v clamped to [minimum(), maximum()] and shows it.
    void setValue(int v);

    // The current value, always within [minimum(), maximum()].
    int value() const { return value_; }
    // How far Page Up and Page Down step.
    static constexpr int PageStep = 10;

    // The bounds, fixed at construction; maximum() >= minimum().
    int minimum() const { return minimum_; }
    int maximum() const { return maximum_; }
    // The display form given at construction (0 zero-padded, 1 plain, 2 space-padded).
    int format() const { return format_; }
    // The display width in characters: the longer of the bounds' decimal texts, a minus counting.
    int digits() const { return digits_; }
    // The text the display shows now.
    QString displayText() const;

protected:
    // Up and Down step by one, Page Up and Page Down by PageStep, clamped as the arrows clamp.
    // Digits typed one after another make a number of up to digits() places ("4", "5" gives
    // 45), clamped to the bounds; a further digit, another key or a change of focus starts a
    // new number.
    void keyPressEvent(QKeyEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;

private slots:
    // Wired to the arrow buttons' pressed() and released() and to the repeat timers' timeout().
    void upPressed();
    void upReleased();
    void dnPressed();
    void dnReleased();
    void upRepeat();
    void dnRepeat();

private:
    void stepUp();
    void stepDown();
    void showValue();
    void arrange();

    int value_ = 0;
    int minimum_ = 0;
    int maximum_ = 0;
    int format_ = 0;
    int digits_ = 1;
    QString typed; // the digits typed since the number was last started
    // Created on the first press of their arrow, children of the control, reused afterwards.
    QTimer *upTimer = nullptr;
    QTimer *downTimer = nullptr;
    QLabel *display = nullptr;
    QPushButton *upButton = nullptr;
    QPushButton *downButton = nullptr;
};
