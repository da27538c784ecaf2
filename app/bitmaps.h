// The main window's bitmap, as an X bitmap: rows from the top, least significant bit leftmost.
#pragma once

#include <array>

// The 50 x 50 window icon of the main window.
extern const std::array<unsigned char, 350> mainWindowIconBits;
