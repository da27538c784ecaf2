// Test helper: lets go of every month index a test left alive.
#pragma once

#include "monthview/monthindex.h"

// Takes away every holder of every live month index, its calendar link and each of its users,
// so that each index deletes itself. For a test's cleanup: a failed check may leave indexes behind.
inline void releaseEveryMonthIndex()
{
    while (!MonthIndex::monthIndexes().isEmpty()) {
        MonthIndex *index = MonthIndex::monthIndexes().constFirst();
        const int users = index->userCount();
        index->setCalendar(nullptr);
        for (int i = 0; i < users; ++i)
            index->release();
    }
}
