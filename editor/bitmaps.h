// The editor's bitmaps, as X bitmaps: rows from the top, least significant bit leftmost.
#pragma once

#include <QtGlobal>

// The 9 x 9 arrows of a number field's buttons, 2 bytes a row.
extern const unsigned char upArrowBits[18];
extern const unsigned char downArrowBits[18];
// The 50 x 50 window icon of the event editor.
extern const uchar editorIconBits[350];
