// XbmButton: a push button painting its bitmap in the palette's button text colour.
#include "calendar/xbmbutton.h"

#include "widgets/xbmpixmap.h"

#include <QEvent>

XbmButton::XbmButton(const unsigned char *bits, int side, QWidget *parent)
    : QPushButton(parent), bits_(bits), side_(side)
{
    setIconSize(QSize(side, side));
    drawIcon();
}

XbmButton::~XbmButton() = default;

void XbmButton::changeEvent(QEvent *event)
{
    QPushButton::changeEvent(event);
    // A dark colour scheme chosen while the program runs must not leave black arrows on it.
    if (event->type() == QEvent::PaletteChange)
        drawIcon();
}

void XbmButton::drawIcon()
{
    setIcon(xbmIcon(bits_, side_, palette().color(QPalette::ButtonText)));
}
