// The validator that keeps the editor's text field to the longest text an event takes.
#include "editor/eventtextvalidator.h"

#include "events/textlimit.h"

EventTextValidator::EventTextValidator(QObject *parent) : QValidator(parent) {}

QValidator::State EventTextValidator::validate(QString &input, int &pos) const
{
    if (!exceedsEventText(input))
        return Acceptable;
    input = boundedEventText(input);
    pos = qMin(pos, int(input.size()));
    emit cut();
    return Acceptable;
}

QString eventTextCutNote()
{
    return QStringLiteral("The text was cut to %1 bytes, the most an event keeps.").arg(LongestEventText);
}
