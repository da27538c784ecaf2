// SharedLines: one table of line texts that many day cells show at once.
#pragma once

#include <QString>

#include <memory>
#include <vector>

// A marked month makes each event's text once, in the order the events lie in memory, and each
// day keeps its events' places in the table (MonthIndex's Day::places): made line by line in the
// order of the days instead, paging to a new month at 100,000 events (BM_PageToNewMonth, the
// 100 ms target) took 91 to 97 ms against 59 to 68 ms, and 5 MB more at its peak.
using SharedLines = std::shared_ptr<const std::vector<QString>>;
