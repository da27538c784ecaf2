// The editor's text field kept to the longest text an event takes.
#pragma once

#include <QValidator>

// Accepts every text, cutting one that is longer than an event takes (events/textlimit.h) at a
// character boundary; typing at the bound then adds nothing. Signals each cut.
class EventTextValidator : public QValidator
{
    Q_OBJECT
public:
    explicit EventTextValidator(QObject *parent = nullptr);
    ~EventTextValidator() override = default;

    State validate(QString &input, int &pos) const override;

signals:
    // The text was cut to the bound; the user should be told. Const, since the validator's
    // validate() that finds the cut is const.
    void cut() const; // clazy:exclude=const-signal-or-slot
};

// The line that tells the user of a cut: "The text was cut to 4096 bytes, the most an event keeps."
QString eventTextCutNote();
