// TimeEntry: a time of day entered as hours and minutes spin controls, with AM/PM or in 24 hours.
#pragma once

#include <QWidget>

class LumoSetInt;
class QButtonGroup;
class QLabel;
class QRadioButton;

class TimeEntry : public QWidget
{
public:
    // The values of the pm argument.
    static constexpr int Am = 0;
    static constexpr int Pm = 1;
    // The values of the mode24 argument.
    static constexpr int TwelveHourForm = 0;
    static constexpr int TwentyFourHourForm = 1;

    // An entry showing hour, minute and (12-hour form) AM when pm is 0, PM otherwise. mode24 = 0
    // gives the 12-hour form, hours 1 to 12 with an AM/PM pair; any other value the 24-hour form,
    // hours 0 to 23 without the pair. Values out of range are clamped. The entry gives itself a
    // fixed size from its font at construction.
    TimeEntry(int hour, int minute, int pm, int mode24, QWidget *parent = nullptr);
    ~TimeEntry() override;

    // Shows hour and minute, clamped to the spin ranges; in the 12-hour form AM when pm is 0 and
    // PM otherwise. The 24-hour form ignores pm.
    void setTime(int hour, int minute, int pm);

    // The hour as 0 to 23: in the 12-hour form 12 AM is 0, 12 PM is 12 and PM adds 12 to 1 to 11;
    // in the 24-hour form the hour shown.
    int hour24() const;
    // True only in the 12-hour form with PM on.
    bool isPM() const;
    // The hour as shown (1 to 12, or 0 to 23 in the 24-hour form).
    int hourValue() const;
    // The minute, 0 to 59.
    int minuteValue() const;
    // The names a screen reader gives the hours and the minutes control ("Hour", "Minute" until set).
    void setSpinNames(const QString &hourName, const QString &minuteName);

private:
    void arrange();

    LumoSetInt *hourSpin = nullptr;
    LumoSetInt *minuteSpin = nullptr;
    QLabel *colon = nullptr;
    // The AM/PM pair and the container it sits in exist in the 12-hour form only.
    QRadioButton *amButton = nullptr;
    QRadioButton *pmButton = nullptr;
    QWidget *ampmGroup = nullptr;
    // Keeps exactly one of amButton (id 0) and pmButton (id 1) on; owned by ampmGroup.
    QButtonGroup *ampmButtons = nullptr;
    int mode24 = 0;
};
