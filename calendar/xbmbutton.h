// XbmButton: a push button that shows a monochrome bitmap in the palette's button text colour.
#pragma once

#include <QPushButton>

class QEvent;

class XbmButton : public QPushButton
{
    Q_OBJECT

public:
    // A button showing the side x side bitmap bits (X bitmap order, (side + 7) / 8 bytes a row)
    // at its own size, drawn again whenever the palette changes. bits must outlive the button
    // (the bitmaps are constant tables).
    XbmButton(const unsigned char *bits, int side, QWidget *parent = nullptr);
    ~XbmButton() override;

protected:
    void changeEvent(QEvent *event) override;

private:
    void drawIcon();

    const unsigned char *bits_;
    int side_;
};
