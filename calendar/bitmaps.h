// The calendar's bitmaps, as X bitmaps: rows from the top, least significant bit leftmost.
#pragma once

#include <array>

// The 16 x 16 arrows of the month and year buttons.
extern const std::array<unsigned char, 32> prevMonthBits;
extern const std::array<unsigned char, 32> nextMonthBits;
extern const std::array<unsigned char, 32> prevYearBits;
extern const std::array<unsigned char, 32> nextYearBits;
// The 50 x 50 window icon.
extern const std::array<unsigned char, 350> calendarIconBits;
