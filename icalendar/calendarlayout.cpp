// The layout of an iCalendar text: its VCALENDARs and their components as ranges of its bytes.
#include "icalendar/calendarlayout.h"

namespace {

// One unfolded line: where its first physical line begins and its last one ends (line break
// included), its number, and its content when it starts a component or ends one.
struct LogicalLine
{
    qsizetype begin = 0;
    qsizetype end = 0;
    int number = 0;
};

bool startsWithCaseless(QByteArrayView line, QByteArrayView prefix)
{
    return line.size() >= prefix.size() && line.first(prefix.size()).compare(prefix, Qt::CaseInsensitive) == 0;
}

// The line unfolded and without its line break; folding is rare, so a copy is made only then.
QByteArray unfolded(QByteArrayView text, const LogicalLine &line)
{
    QByteArray joined;
    qsizetype at = line.begin;
    bool first = true;
    while (at < line.end) {
        qsizetype stop = text.indexOf('\n', at);
        stop = stop < 0 || stop >= line.end ? line.end : stop;
        QByteArrayView physical = text.sliced(at, stop - at);
        if (physical.endsWith('\r'))
            physical.chop(1);
        joined += first ? physical : physical.sliced(qMin<qsizetype>(1, physical.size()));
        first = false;
        at = stop + 1;
    }
    return joined;
}

} // namespace

std::optional<std::vector<CalendarText>> calendarLayout(QByteArrayView text)
{
    std::vector<CalendarText> calendars;
    // Depth 0: between calendars; 1: in a calendar; 2 and more: in one of its components.
    std::vector<QByteArray> open;
    qsizetype componentBegin = 0;
    int componentLine = 0;

    auto handle = [&](const LogicalLine &line) -> bool {
        const QByteArrayView first = text.sliced(line.begin, line.end - line.begin);
        const bool begins = startsWithCaseless(first, "BEGIN:");
        const bool ends = startsWithCaseless(first, "END:");
        if (!begins && !ends) {
            if (open.empty())
                return first.trimmed().isEmpty();
            if (open.size() == 1)
                calendars.back().properties += first;
            return true;
        }
        const QByteArray whole = unfolded(text, line);
        const QByteArray name = whole.mid(begins ? 6 : 4).trimmed().toUpper();
        if (begins) {
            if (open.empty() && name != "VCALENDAR")
                return false;
            if (open.empty())
                calendars.emplace_back();
            if (open.size() == 1) {
                componentBegin = line.begin;
                componentLine = line.number;
            }
            open.push_back(name);
            return true;
        }
        if (open.empty() || open.back() != name)
            return false;
        open.pop_back();
        if (open.size() == 1) {
            calendars.back().components.push_back(
                {text.sliced(componentBegin, line.end - componentBegin), name, componentLine});
        }
        return true;
    };

    LogicalLine current;
    bool pending = false;
    int number = 0;
    for (qsizetype at = 0; at < text.size();) {
        qsizetype stop = text.indexOf('\n', at);
        stop = stop < 0 ? text.size() : stop + 1;
        ++number;
        const bool continues = pending && (text[at] == ' ' || text[at] == '\t');
        if (continues) {
            current.end = stop;
        } else {
            if (pending && !handle(current))
                return std::nullopt;
            current = {at, stop, number};
            pending = true;
        }
        at = stop;
    }
    if (pending && !handle(current))
        return std::nullopt;
    if (!open.empty() || calendars.empty())
        return std::nullopt;
    return calendars;
}
