// The editor's bitmaps, as X bitmaps: rows from the top, least significant bit leftmost.
#pragma once

#include <array>

// The 9 x 9 arrows of a number field's buttons, 2 bytes a row.
extern const std::array<unsigned char, 18> upArrowBits;
extern const std::array<unsigned char, 18> downArrowBits;
// The 50 x 50 window icon of the event editor.
extern const std::array<unsigned char, 350> editorIconBits;
