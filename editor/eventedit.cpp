// EventEdit: the window in which the events of one calendar day are seen, added, changed and deleted.
#include "editor/eventedit.h"

#include "calendar/daycell.h"
#include "dates/calendarmath.h"
#include "editor/bitmaps.h"
#include "editor/eventtextvalidator.h"
#include "editor/groupfocus.h"
#include "editor/timeentry.h"
#include "events/event.h"
#include "events/scheduler.h"
#include "events/storedevents.h"
#include "monthview/monthindex.h"
#include "store/diagnostics.h"
#include "store/store.h"
#include "widgets/plaintooltip.h"
#include "widgets/xbmpixmap.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QFontMetrics>
#include <QFrame>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QShortcut>
#include <QToolTip>

namespace {

void showStoreWarningBox(QWidget *editor, const QString &caption, const QString &text)
{
    QMessageBox::warning(editor, caption, text);
}

StoreWarning &storeWarning()
{
    static StoreWarning warning = showStoreWarningBox;
    return warning;
}

QString dayName(int weekday)
{
    return QString::fromLatin1(dayNames[static_cast<std::size_t>(((weekday % 7) + 7) % 7)]);
}

QString monthName(int month)
{
    if (month < 1 || month > 12)
        return QStringLiteral("?");
    return QString::fromLatin1(monthNames[static_cast<std::size_t>(month - 1)]);
}

} // namespace

EventEditGeometry eventEditGeometry(QSize window, const EventEditMeasures &measures)
{
    const int fh = measures.fontHeight;
    const QSize notify = measures.notifyGroupSize;
    EventEditGeometry geometry;

    // The time frame and the notice group side by side, with no gap, the kind group under both.
    geometry.timeFrame = QRect(EditorMargin, EditorMargin, measures.timeFrameWidth, notify.height());
    geometry.notifyGroup = QRect(QPoint(EditorMargin + measures.timeFrameWidth, EditorMargin), notify);
    const int listLeft = EditorMargin + measures.timeFrameWidth + notify.width() + EditorMargin;
    const int formWidth = measures.timeFrameWidth + notify.width();
    geometry.typeGroup = QRect(EditorMargin, EditorMargin + notify.height(), formWidth, measures.typeGroupHeight);

    int y = EditorMargin + notify.height() + measures.typeGroupHeight + 5;
    geometry.textLabel = QRect(EditorMargin, y, measures.textLabelWidth, fh + 8);
    // The text field ends where the kind group ends.
    const int textLeft = EditorMargin + measures.textLabelWidth + 5;
    geometry.textEdit = QRect(textLeft, y, formWidth - textLeft + EditorMargin, fh + 8);
    y += fh + EditorMargin;
    geometry.layoutHeight = y;

    // Every button is as wide as the widest label, "Deselect", and centred on its fifth.
    const int bw = EditorMargin + measures.deselectWidth;
    const int bh = fh + 6;
    const int step = window.width() / 5;
    const int x = step - bw / 2;
    const int by = window.height() - EditorMargin - bh;
    geometry.saveButton = QRect(x, by, bw, bh);
    geometry.dismissButton = QRect(x + step, by, bw, bh);
    geometry.deleteButton = QRect(x + 2 * step, by, bw, bh);
    geometry.deselectButton = QRect(x + 3 * step, by, bw, bh);

    geometry.eventList = QRect(listLeft, EditorMargin, window.width() - listLeft - 2 * EditorMargin,
                               window.height() - 3 * EditorMargin - bh);
    geometry.layoutHeight += bh + EditorMargin;
    geometry.layoutWidth = window.width();
    return geometry;
}

QString eventEditCaption(int weekday, int month, int day, int year)
{
    return QStringLiteral("%1 %2, %3 %4").arg(dayName(weekday), monthName(month), ordinalText(day)).arg(year);
}

QStringList eventKindLabels(int weekday, int month, int day)
{
    const QString name = dayName(weekday);
    return {
        QStringLiteral("Individual"),
        QStringLiteral("Every %1").arg(name),
        QStringLiteral("Every %1 %2 of the month").arg(ordinalText((day - 1) / 7 + 1), name),
        QStringLiteral("Every %1 of the month").arg(ordinalText(day)),
        QStringLiteral("Every %1 %2").arg(monthName(month), ordinalText(day)),
    };
}

void setStoreWarning(StoreWarning warning)
{
    storeWarning() = warning ? std::move(warning) : StoreWarning(showStoreWarningBox);
}

EventEdit::EventEdit(MonthIndex *index, DayCell *cell, int cellIndex, Scheduler *scheduler, QWidget *parent)
    : QWidget(parent), monthIndex(index), owner(scheduler)
{
    // Closing the window through the window manager ends the editor as "Dismiss" does, so the
    // month index is released either way.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowIcon(xbmIcon(editorIconBits.data(), 50, Qt::black));
    monthIndex->acquire();

    // The grid's columns run Sunday to Saturday.
    weekday = static_cast<quint8>(((cellIndex % 7) + 7) % 7);
    day = cell ? cell->dayOfMonth() : 0;
    weekOfMonth = (day - 1) / 7 + 1;
    month = monthIndex->month();
    year = monthIndex->year();
    setWindowTitle(eventEditCaption(weekday, month, day, year));

    // Built in reading order, which is the order Tab follows: the time, the notices beside it,
    // the kind under both, then the text.
    buildTimeGroup();
    buildNotifyGroup();
    buildTypeGroup(weekday, month, day);

    textLabel = new QLabel(QStringLiteral("Text"), this);
    textLabel->setObjectName(QStringLiteral("textLabel"));
    textEdit = new QLineEdit(this);
    textEdit->setObjectName(QStringLiteral("textEdit"));
    textEdit->setAccessibleName(textLabel->text());
    auto *textBound = new EventTextValidator(textEdit);
    textEdit->setValidator(textBound);
    connect(textBound, &EventTextValidator::cut, this, [this] {
        // A tooltip leaves the window as it is laid out.
        QToolTip::showText(textEdit->mapToGlobal(QPoint(0, textEdit->height())), eventTextCutNote(), textEdit);
    });
    eventList = new QListWidget(this);
    eventList->setObjectName(QStringLiteral("eventList"));
    eventList->setAccessibleName(QStringLiteral("Events of the day"));

    saveButton = new QPushButton(QStringLiteral("Save"), this);
    saveButton->setObjectName(QStringLiteral("saveButton"));
    dismissButton = new QPushButton(QStringLiteral("Dismiss"), this);
    dismissButton->setObjectName(QStringLiteral("dismissButton"));
    deselectButton = new QPushButton(QStringLiteral("Deselect"), this);
    deselectButton->setObjectName(QStringLiteral("deselectButton"));
    deselectButton->setEnabled(false);
    deleteButton = new QPushButton(QStringLiteral("Delete"), this);
    deleteButton->setObjectName(QStringLiteral("deleteButton"));
    deleteButton->setEnabled(false);

    connect(saveButton, &QPushButton::clicked, this, &EventEdit::savePressed);
    connect(dismissButton, &QPushButton::clicked, this, &EventEdit::dismissPressed);
    connect(deselectButton, &QPushButton::clicked, this, &EventEdit::newPressed);
    connect(deleteButton, &QPushButton::clicked, this, &EventEdit::deletePressed);
    // Only a choice of a row fills the form. Focus entering the list makes its first row the
    // current one without choosing it, so that tabbing through keeps what the form holds.
    connect(eventList, &QListWidget::itemSelectionChanged, this, &EventEdit::listSelectionChanged);
    connect(eventList, &QListWidget::activated, this, [this](const QModelIndex &index) {
        // Enter on a row chooses it; on the row already shown it changes nothing.
        eventList->setCurrentRow(index.row());
    });
    connect(textEdit, &QLineEdit::returnPressed, this, &EventEdit::savePressed);
    auto *escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    connect(escape, &QShortcut::activated, this, &EventEdit::dismissPressed);

    // The buttons in the order they stand on the screen, then the list.
    setTabOrder(textEdit, saveButton);
    setTabOrder(saveButton, dismissButton);
    setTabOrder(dismissButton, deleteButton);
    setTabOrder(deleteButton, deselectButton);
    setTabOrder(deselectButton, eventList);

    // The window's width now, the default of a new window, is the narrowest it may become.
    layoutChildren();
    setMinimumSize(layoutWidth, layoutHeight);

    resetForm();
    fillList();
}

EventEdit::~EventEdit()
{
    monthIndex->release();
}

void EventEdit::buildTimeGroup()
{
    const int fh = fontMetrics().height();
    const int rowHeight = fh * 3 / 2;

    timeFrame = new QFrame(this);
    timeFrame->setObjectName(QStringLiteral("timeFrame"));
    timeFrame->setAccessibleName(QStringLiteral("Event Time"));
    timeFrame->setFrameStyle(QFrame::Box | QFrame::Sunken);
    const int fw = timeFrame->frameWidth();

    timeLabel = new QLabel(QStringLiteral("Event Time"), timeFrame);
    timeLabel->setObjectName(QStringLiteral("timeLabel"));
    timeLabel->setAlignment(Qt::AlignHCenter);
    // The form's defaults fill in the time; until then it shows the lowest the spins take.
    const int lowestHour = 0;
    const int lowestMinute = 0;
    timeEntry = new TimeEntry(lowestHour, lowestMinute, TimeEntry::Am, TimeEntry::TwelveHourForm, timeFrame);
    timeEntry->setObjectName(QStringLiteral("timeEntry"));
    timeEntry->setSpinNames(QStringLiteral("Event hour"), QStringLiteral("Event minute"));
    const int tw = timeEntry->width();
    const int th = timeEntry->height();

    // The frame takes exactly its minimum size; the layout keeps that width from then on.
    timeFrame->setMinimumSize(tw + 2 * (fw + EditorMargin), th + 2 * fw + EditorMargin + rowHeight);
    timeFrame->resize(timeFrame->minimumSize());
    timeLabel->setGeometry(fw + EditorMargin, fw, tw, fh);
    timeEntry->setGeometry(fw + EditorMargin, rowHeight, tw, th);
}

void EventEdit::buildTypeGroup(int weekday, int month, int day)
{
    const int fh = fontMetrics().height();
    const int rowHeight = fh * 3 / 2;

    typeGroup = new QFrame(this);
    typeGroup->setObjectName(QStringLiteral("typeGroup"));
    typeGroup->setAccessibleName(QStringLiteral("Event Type"));
    typeGroup->setFrameStyle(QFrame::Box | QFrame::Sunken);
    const int fw = typeGroup->frameWidth();
    typeButtons = new QButtonGroup(typeGroup);
    typeButtons->setExclusive(true);

    typeLabel = new QLabel(QStringLiteral("Event Type"), typeGroup);
    typeLabel->setObjectName(QStringLiteral("typeLabel"));
    typeLabel->setAlignment(Qt::AlignHCenter);

    const QStringList labels = eventKindLabels(weekday, month, day);
    individualButton = new QRadioButton(labels.at(0), typeGroup);
    individualButton->setObjectName(QStringLiteral("individualButton"));
    weekdayButton = new QRadioButton(labels.at(1), typeGroup);
    weekdayButton->setObjectName(QStringLiteral("weekdayButton"));
    monthWkdayButton = new QRadioButton(labels.at(2), typeGroup);
    monthWkdayButton->setObjectName(QStringLiteral("monthWkdayButton"));
    monthDayButton = new QRadioButton(labels.at(3), typeGroup);
    monthDayButton->setObjectName(QStringLiteral("monthDayButton"));
    yearlyButton = new QRadioButton(labels.at(4), typeGroup);
    yearlyButton->setObjectName(QStringLiteral("yearlyButton"));
    typeButtons->addButton(individualButton, Event::Individual);
    typeButtons->addButton(weekdayButton, Event::Weekday);
    typeButtons->addButton(monthWkdayButton, Event::MonthWkday);
    typeButtons->addButton(monthDayButton, Event::MonthDay);
    typeButtons->addButton(yearlyButton, Event::Yearly);
    keepTabStopOnCheckedButton(typeButtons);

    int y = rowHeight;
    for (QRadioButton *button : {individualButton, weekdayButton, monthWkdayButton, monthDayButton, yearlyButton}) {
        button->setGeometry(QRect(QPoint(EditorMargin, y), button->sizeHint()));
        y += rowHeight;
    }

    // The third label is the longest of the five.
    const int width = monthWkdayButton->sizeHint().width() + 2 * EditorMargin;
    typeGroup->setMinimumSize(width, 6 * rowHeight);
    typeGroup->resize(typeGroup->minimumSize());
    typeLabel->setGeometry(fw, fw, width - 2 * fw, fh);
}

void EventEdit::buildNotifyGroup()
{
    const int fh = fontMetrics().height();
    const int rowHeight = fh * 3 / 2;

    notifyGroup = new QFrame(this);
    notifyGroup->setObjectName(QStringLiteral("notifyGroup"));
    notifyGroup->setAccessibleName(QStringLiteral("Notify Time"));
    notifyGroup->setFrameStyle(QFrame::Box | QFrame::Sunken);
    const int fw = notifyGroup->frameWidth();

    notifyLabel = new QLabel(QStringLiteral("Notify Time"), notifyGroup);
    notifyLabel->setObjectName(QStringLiteral("notifyLabel"));
    notifyLabel->setAlignment(Qt::AlignHCenter);
    noticeBox = new QCheckBox(notifyGroup);
    noticeBox->setObjectName(QStringLiteral("noticeBox"));
    // The box shows no text; the entry beside it tells a sighted user what it turns on.
    noticeBox->setAccessibleName(QStringLiteral("Notice hours and minutes ahead"));
    const int hoursAhead = 0;
    const int minutesAhead = 0;
    noticeEntry = new TimeEntry(hoursAhead, minutesAhead, TimeEntry::Am, TimeEntry::TwentyFourHourForm, notifyGroup);
    noticeEntry->setObjectName(QStringLiteral("noticeEntry"));
    noticeEntry->setSpinNames(QStringLiteral("Notice hours ahead"), QStringLiteral("Notice minutes ahead"));
    dayBox = new QCheckBox(QStringLiteral("1 day"), notifyGroup);
    dayBox->setObjectName(QStringLiteral("dayBox"));
    weekBox = new QCheckBox(QStringLiteral("1 week"), notifyGroup);
    weekBox->setObjectName(QStringLiteral("weekBox"));

    int y = rowHeight;
    noticeBox->setGeometry(QRect(QPoint(EditorMargin, y), noticeBox->sizeHint()));
    noticeEntry->move(noticeBox->width() + 2 * EditorMargin, y);
    y += noticeEntry->height();
    dayBox->setGeometry(QRect(QPoint(EditorMargin, y), dayBox->sizeHint()));
    y += rowHeight;
    weekBox->setGeometry(QRect(QPoint(EditorMargin, y), weekBox->sizeHint()));
    y += rowHeight;

    const int width = noticeBox->width() + 3 * EditorMargin + noticeEntry->width();
    notifyGroup->setMinimumSize(width, y);
    notifyGroup->resize(notifyGroup->minimumSize());
    notifyLabel->setGeometry(fw, fw, width - 2 * fw, fh);
}

void EventEdit::resizeEvent(QResizeEvent *)
{
    layoutChildren();
}

void EventEdit::layoutChildren()
{
    const QFontMetrics metrics = fontMetrics();
    EventEditMeasures measures;
    measures.fontHeight = metrics.height();
    measures.timeFrameWidth = timeFrame->width();
    measures.notifyGroupSize = notifyGroup->minimumSize();
    measures.typeGroupHeight = typeGroup->minimumHeight();
    measures.textLabelWidth = metrics.horizontalAdvance(textLabel->text());
    measures.deselectWidth = metrics.horizontalAdvance(QStringLiteral("Deselect"));
    const EventEditGeometry geometry = eventEditGeometry(size(), measures);

    timeFrame->setGeometry(geometry.timeFrame);
    notifyGroup->setGeometry(geometry.notifyGroup);
    typeGroup->setGeometry(geometry.typeGroup);
    textLabel->setGeometry(geometry.textLabel);
    textEdit->setGeometry(geometry.textEdit);
    saveButton->setGeometry(geometry.saveButton);
    dismissButton->setGeometry(geometry.dismissButton);
    deleteButton->setGeometry(geometry.deleteButton);
    deselectButton->setGeometry(geometry.deselectButton);
    eventList->setGeometry(geometry.eventList);
    layoutHeight = geometry.layoutHeight;
    layoutWidth = geometry.layoutWidth;
}

void EventEdit::resetForm()
{
    selected_ = -1;
    timeEntry->setTime(8, 0, TimeEntry::Am);
    noticeEntry->setTime(0, 10, TimeEntry::Am);
    individualButton->setChecked(true);
    noticeBox->setChecked(true);
    dayBox->setChecked(false);
    weekBox->setChecked(false);
    textEdit->clear();
}

void EventEdit::fillForm(const Event *e)
{
    timeEntry->setTime(e->hour12(), e->minute(), e->isPM() ? TimeEntry::Pm : TimeEntry::Am);

    noticeBox->setChecked(false);
    dayBox->setChecked(false);
    weekBox->setChecked(false);
    for (const qint32 n : e->notifyList()) {
        // A notice of hours and minutes is below a day, so it never collides with 1440 or 10080.
        if (n >= 0 && n <= 1439) {
            noticeEntry->setTime(n / 60, n % 60, TimeEntry::Am);
            noticeBox->setChecked(true);
        } else if (n == 1440) {
            dayBox->setChecked(true);
        } else if (n == 10080) {
            weekBox->setChecked(true);
        }
    }

    // An exclusive group keeps one button on; an event of an unknown kind shows none.
    typeButtons->setExclusive(false);
    for (QAbstractButton *button : typeButtons->buttons())
        button->setChecked(false);
    typeButtons->setExclusive(true);
    if (QAbstractButton *button = typeButtons->button(e->type()))
        button->setChecked(true);

    textEdit->setText(e->comment());
}

std::unique_ptr<Event> EventEdit::eventFromForm() const
{
    const int hour = timeEntry->hour24();
    const int minute = timeEntry->minuteValue();
    const QString comment = textEdit->text();
    // Every kind is built from the editor's own day, so the event always falls on it.
    switch (typeButtons->checkedId()) {
    case Event::Weekday:
        return std::make_unique<Event>(DayName(weekday), comment, hour, minute);
    case Event::MonthWkday:
        return std::make_unique<Event>(DayName(weekday), weekOfMonth, comment, hour, minute);
    case Event::MonthDay:
        return std::make_unique<Event>(day, comment, hour, minute);
    case Event::Yearly:
        return std::make_unique<Event>(month, day, comment, hour, minute);
    default:
        // Individual; also when no kind is on (the form showed an event of an unknown kind),
        // which keeps the event to the one day the user is looking at.
        return std::make_unique<Event>(year, month, day, comment, hour, minute);
    }
}

void EventEdit::fillList()
{
    eventList->clear();
    listed.clear();
    if (const DayList *list = monthIndex->eventsOn(day)) {
        for (const Event *event : *list) {
            const QString text = event->text(false);
            auto *row = new QListWidgetItem(text, eventList);
            // The list is narrower than a long text; the tooltip shows all of it.
            row->setToolTip(plainToolTip({text}));
            listed.append(event->serial());
        }
    }
    deleteButton->setEnabled(false);
    deselectButton->setEnabled(false);
}

void EventEdit::refreshDay()
{
    fillList();
    resetForm();
    monthIndex->markCalendar();
}

Event *EventEdit::listedEvent(int row) const
{
    if (row < 0 || row >= listed.size())
        return nullptr;
    const DayList *list = monthIndex->eventsOn(day);
    if (!list)
        return nullptr;
    const quint64 shown = listed.at(row);
    // Only the day's own events are looked at: the one the row showed may be gone.
    for (Event *event : *list) {
        if (event->serial() == shown)
            return event;
    }
    return nullptr;
}

int EventEdit::removeCompletely(Event *event)
{
    // Before the store's delete, which sets the key to 0; an unstored event is withdrawn by its
    // serial. Should the record have changed elsewhere, the caller schedules what is there now.
    owner->removeDue(*event);
    const int deleted = event->key() != 0 ? dbDeleteIfUnchanged(*event) : 0;
    if (deleted != DbChangedElsewhere)
        monthIndex->removeEvent(event);
    return deleted;
}

void EventEdit::takeStoredForm(Event *stale)
{
    const int key = stale->key();
    owner->removeDue(*stale);
    monthIndex->removeEvent(stale);
    // A record that is gone is said so on standard error ("Could not find record").
    std::unique_ptr<Event> current = loadEvent(key);
    dbClose(); // left open for reading by the load
    if (current) {
        owner->schedule(current.get(), true);
        monthIndex->addEvent(std::move(current));
    }
    monthIndex->markCalendar();
}

void EventEdit::warnChangedElsewhere()
{
    // The form keeps what the user typed; nothing in it stands for a listed event any more.
    fillList();
    selected_ = -1;
    storeWarning()(this, QStringLiteral("Event changed elsewhere"),
                   QStringLiteral("This event was changed or deleted elsewhere"));
}

void EventEdit::warnNotDeleted()
{
    storeWarning()(this, QStringLiteral("Event not deleted"),
                   QStringLiteral("The event could not be removed from the event file. It is gone from the "
                                  "calendar and reminds of nothing while the program runs, but it will be back "
                                  "after the next start."));
}

void EventEdit::itemSelected(int i)
{
    // The list reports -1 when it loses its highlight, as fillList() empties it.
    if (i < 0)
        return;
    const DayList *list = monthIndex->eventsOn(day);
    selected_ = i;
    deselectButton->setEnabled(true);
    deleteButton->setEnabled(true);
    if (!list) {
        writeDiagnostic("EventEdit::itemSelected(" + QByteArray::number(i) + ") item selected but can't " +
                        "get event list\n");
        return;
    }
    if (const Event *event = listedEvent(i)) {
        fillForm(event);
        return;
    }
    // Another editor has removed the event of this row: show the day as it is now.
    refreshDay();
}

void EventEdit::listSelectionChanged()
{
    // A single-choice list: at most one row is chosen; none after a deselection with Ctrl+Space.
    const QList<QListWidgetItem *> chosen = eventList->selectedItems();
    if (chosen.size() == 1)
        itemSelected(eventList->row(chosen.constFirst()));
}

void EventEdit::newPressed()
{
    resetForm();
    fillList();
}

void EventEdit::savePressed()
{
    // A change replaces the shown event, but only while it is still the day's (another editor
    // may have deleted or replaced it) and its record is still the one that was read (another
    // writer may have changed the file): else nothing is written and the user is told.
    Event *old = nullptr;
    if (selected_ >= 0 && monthIndex->eventsOn(day)) {
        old = listedEvent(selected_);
        if (!old) {
            warnChangedElsewhere();
            return;
        }
    }

    std::unique_ptr<Event> fresh = eventFromForm();
    if (noticeBox->isChecked())
        fresh->addNotify(noticeEntry->hourValue() * 60 + noticeEntry->minuteValue());
    if (dayBox->isChecked())
        fresh->addNotify(1440);
    if (weekBox->isChecked())
        fresh->addNotify(10080);
    Event *ev = monthIndex->addEvent(std::move(fresh));
    if (!ev) {
        // Falls on no day of the month (an editor opened for no day); the index destroyed it.
        refreshDay();
        return;
    }

    const int stored = old ? ev->replaceStored(*old) : ev->save();
    if (stored == DbChangedElsewhere) {
        monthIndex->removeEvent(ev);
        takeStoredForm(old);
        warnChangedElsewhere();
        return;
    }
    if (old) {
        // The old event's reminders go by its key, which the new one now has as well.
        owner->removeDue(*old);
        monthIndex->removeEvent(old);
    }
    owner->schedule(ev, true);
    refreshDay();
    if (stored != 0) {
        // The event stays listed and scheduled for this run; only the user can do something
        // about the store (another running copy, a full disk, a read-only directory).
        storeWarning()(this, QStringLiteral("Event not stored"),
                       QStringLiteral("The event could not be written to the event file. It stays in the calendar "
                                      "and its reminders come up while the program runs, but it will be missing "
                                      "after the next start."));
    }
}

void EventEdit::deletePressed()
{
    const int i = eventList->currentRow();
    if (i < 0)
        return;
    if (!monthIndex->eventsOn(day))
        return;
    // A row whose event another editor has removed deletes nothing.
    Event *ev = listedEvent(i);
    const int deleted = ev ? removeCompletely(ev) : DbChangedElsewhere;
    if (deleted == DbChangedElsewhere && ev)
        takeStoredForm(ev);
    refreshDay();
    if (deleted == DbChangedElsewhere)
        warnChangedElsewhere();
    else if (deleted != 0)
        warnNotDeleted();
}

void EventEdit::dismissPressed()
{
    hide();
    deleteLater();
}
