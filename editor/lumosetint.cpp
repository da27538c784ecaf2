// LumoSetInt: an integer spin control, a framed number over two arrows that step and repeat.
#include "editor/lumosetint.h"

#include "calendar/xbmbutton.h"
#include "editor/bitmaps.h"
#include "editor/lumosetintaccessible.h"

#include <QAccessible>

#include <QFocusEvent>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionFocusRect>
#include <QTimer>

#include <algorithm>

namespace {

// A held arrow steps once at once, again after the first delay, then at the repeat interval.
constexpr int FirstRepeatDelay = 250;
// In milliseconds, so a held arrow makes about 30 steps a second (1000 / 33).
constexpr int RepeatInterval = 33;

// The framed number, which shows the style's focus frame inside its frame while the control
// has the keyboard focus: the arrows take no focus of their own.
class SpinDisplay : public QLabel
{
public:
    explicit SpinDisplay(QWidget *control) : QLabel(control) {}

protected:
    void paintEvent(QPaintEvent *event) override
    {
        // The base paint comes first, so that the focus frame lies over the text and background
        // instead of being covered by them.
        QLabel::paintEvent(event);
        // The focus asked about is the control's, so a change of it does not repaint this label by
        // itself; the control's focus handlers call update() on the display.
        if (!parentWidget()->hasFocus())
            return;
        QPainter painter(this);
        QStyleOptionFocusRect option;
        option.initFrom(this);
        // initFrom() took the state from this label, which is not the widget with the focus, so
        // the flag is added by hand.
        option.state |= QStyle::State_HasFocus;
        option.rect = contentsRect();
        option.backgroundColor = palette().color(backgroundRole());
        style()->drawPrimitive(QStyle::PE_FrameFocusRect, &option, &painter, this);
    }
};

} // namespace

LumoSetIntGeometry lumoSetIntGeometry(int maxCharWidth, int fontHeight, int frameWidth, int digits)
{
    const int displayHeight = fontHeight + 2 * frameWidth;
    const int textWidth = maxCharWidth * digits + 2 * frameWidth;
    // The display is never narrower than the two arrows under it.
    const int displayWidth = std::max(textWidth, 2 * ArrowButtonSize);
    // With maxCharWidth 8, fontHeight 16, frameWidth 2 and 2 digits, the text needs 20 pixels and
    // the arrows 26, so the display is 26 by 20, half is 13, the arrows start at x 0 and 13, and
    // the control is 26 by 33. An odd display width leaves its spare pixel on the right.
    const int half = displayWidth / 2;

    LumoSetIntGeometry geometry;
    geometry.display = QRect(0, 0, displayWidth, displayHeight);
    geometry.upButton = QRect(half - ArrowButtonSize, displayHeight, ArrowButtonSize, ArrowButtonSize);
    geometry.downButton = QRect(half, displayHeight, ArrowButtonSize, ArrowButtonSize);
    geometry.size = QSize(displayWidth, displayHeight + ArrowButtonSize);
    return geometry;
}

QString lumoSetIntText(int value, int format, int digits)
{
    // The width counts a minus sign: -5 in 3 digits gives "-05" for format 0 and " -5" for format
    // 2.
    switch (format) {
    case 0:
        return QString::asprintf("%0*d", digits, value);
    case 2:
        return QString::asprintf("%*d", digits, value);
    default:
        return QString::asprintf("%d", value);
    }
}

LumoSetInt::LumoSetInt(int minimum, int maximum, int value, int format, QWidget *parent)
    : QWidget(parent), minimum_(minimum), maximum_(std::max(minimum, maximum)), format_(format)
{
    // Comes before setValue() below, which already sends an accessibility event for this control.
    installLumoSetIntAccessible();
    digits_ = static_cast<int>(std::max(QString::number(minimum_).size(), QString::number(maximum_).size()));

    // The control itself takes the keyboard focus; the arrows are for the mouse.
    setFocusPolicy(Qt::StrongFocus);
    upButton = new XbmButton(upArrowBits.data(), ArrowSide, this);
    upButton->setFocusPolicy(Qt::NoFocus);
    upButton->setObjectName(QStringLiteral("upButton"));
    upButton->setAccessibleName(QStringLiteral("Up"));
    upButton->resize(upButton->sizeHint());
    downButton = new XbmButton(downArrowBits.data(), ArrowSide, this);
    downButton->setFocusPolicy(Qt::NoFocus);
    downButton->setObjectName(QStringLiteral("downButton"));
    downButton->setAccessibleName(QStringLiteral("Down"));
    downButton->resize(downButton->sizeHint());

    display = new SpinDisplay(this);
    display->setObjectName(QStringLiteral("display"));
    display->setAlignment(Qt::AlignCenter);
    display->setLineWidth(2);
    display->setFrameStyle(QFrame::Panel | QFrame::Sunken);

    // Needs digits_ and the display, since showValue() formats with the one and writes to the
    // other. arrange() likewise reads the frame width set just above.
    setValue(value);
    arrange();

    connect(upButton, &QPushButton::pressed, this, &LumoSetInt::upPressed);
    connect(upButton, &QPushButton::released, this, &LumoSetInt::upReleased);
    connect(downButton, &QPushButton::pressed, this, &LumoSetInt::dnPressed);
    connect(downButton, &QPushButton::released, this, &LumoSetInt::dnReleased);
}

LumoSetInt::~LumoSetInt() = default;

void LumoSetInt::setValue(int v)
{
    // std::clamp requires ordered bounds; the constructor ensures that by raising maximum_ to at
    // least minimum_.
    value_ = std::clamp(v, minimum_, maximum_);
    showValue();
}

QString LumoSetInt::displayText() const
{
    return display->text();
}

void LumoSetInt::keyPressEvent(QKeyEvent *event)
{
    const QString text = event->text();
    if (text.size() == 1 && text.at(0) >= QLatin1Char('0') && text.at(0) <= QLatin1Char('9')) {
        if (typed.size() >= digits_)
            typed.clear();
        typed += text;
        // typed keeps the raw digits while the value is clamped, so a number can pass through an
        // out-of-range start: for 10 to 59, "3" shows 10 and a following "5" shows 35. The next
        // digit finds two typed and starts afresh.
        setValue(typed.toInt());
        return;
    }
    typed.clear();
    switch (event->key()) {
    case Qt::Key_Up:
        stepUp();
        break;
    case Qt::Key_Down:
        stepDown();
        break;
    case Qt::Key_PageUp:
        // Comparing before adding means the sum is formed only when it fits: for 0 to 23, 13 goes
        // to 23 by addition, while 17 exceeds 13 and goes straight to the maximum.
        setValue(value_ > maximum_ - PageStep ? maximum_ : value_ + PageStep);
        break;
    case Qt::Key_PageDown:
        setValue(value_ < minimum_ + PageStep ? minimum_ : value_ - PageStep);
        break;
    default:
        // The base class ignores the key, which lets it travel on to the parent widget.
        QWidget::keyPressEvent(event);
    }
}

void LumoSetInt::focusInEvent(QFocusEvent *event)
{
    typed.clear();
    // The focus frame is drawn by the display, a separate widget, so it has to be repainted
    // explicitly here and on focus out.
    display->update();
    QWidget::focusInEvent(event);
}

void LumoSetInt::focusOutEvent(QFocusEvent *event)
{
    typed.clear();
    display->update();
    QWidget::focusOutEvent(event);
}

void LumoSetInt::upPressed()
{
    stepUp();
    if (!upTimer) {
        upTimer = new QTimer(this);
        upTimer->setObjectName(QStringLiteral("upTimer"));
        connect(upTimer, &QTimer::timeout, this, &LumoSetInt::upRepeat);
    }
    // At the bound there is nothing left to repeat, so the timer stays idle until another press.
    if (value_ == maximum_)
        upTimer->stop();
    else
        upTimer->start(FirstRepeatDelay);
}

void LumoSetInt::upReleased()
{
    // The timer is null until the first press. Stopping one that already stopped at the bound does
    // no harm.
    if (upTimer)
        upTimer->stop();
}

void LumoSetInt::dnPressed()
{
    stepDown();
    if (!downTimer) {
        downTimer = new QTimer(this);
        downTimer->setObjectName(QStringLiteral("downTimer"));
        connect(downTimer, &QTimer::timeout, this, &LumoSetInt::dnRepeat);
    }
    // Mirrors upPressed() with the minimum as the end: from 2 in a range starting at 0, the press
    // shows 1, the first timeout shows 0 and the timer stops.
    if (value_ == minimum_)
        downTimer->stop();
    else
        downTimer->start(FirstRepeatDelay);
}

void LumoSetInt::dnReleased()
{
    if (downTimer)
        downTimer->stop();
}

// Runs only from upTimer's timeout, so the timer exists. Restarting it replaces the longer first
// delay: a held arrow steps at about 0, 250, 283 and 316 ms.
void LumoSetInt::upRepeat()
{
    stepUp();
    if (value_ == maximum_)
        upTimer->stop();
    else
        upTimer->start(RepeatInterval);
}

void LumoSetInt::dnRepeat()
{
    stepDown();
    if (value_ == minimum_)
        downTimer->stop();
    else
        downTimer->start(RepeatInterval);
}

void LumoSetInt::stepUp()
{
    // At the bound neither the text nor the value changes, so no accessibility event is sent
    // either.
    if (value_ < maximum_) {
        ++value_;
        showValue();
    }
}

void LumoSetInt::stepDown()
{
    if (value_ > minimum_) {
        --value_;
        showValue();
    }
}

void LumoSetInt::showValue()
{
    // value_ must already be set by the caller. The text is updated before the event goes out, so
    // a listener that reads the display in response finds the new number.
    display->setText(lumoSetIntText(value_, format_, digits_));
    QAccessibleValueChangeEvent event(this, value_);
    QAccessible::updateAccessibility(&event);
}

// The size follows the font the control had when it was built; it is not laid out again.
void LumoSetInt::arrange()
{
    // maxWidth() is the widest character of the font, so the digits and a minus fit whatever the
    // value.
    const QFontMetrics metrics = fontMetrics();
    const LumoSetIntGeometry geometry =
        lumoSetIntGeometry(metrics.maxWidth(), metrics.height(), display->frameWidth(), digits_);
    display->setGeometry(geometry.display);
    upButton->setGeometry(geometry.upButton);
    downButton->setGeometry(geometry.downButton);
    // A fixed size keeps a surrounding layout from stretching the control away from its
    // hand-placed children.
    setFixedSize(geometry.size);
}
