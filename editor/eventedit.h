// EventEdit: the window in which the events of one calendar day are seen, added, changed and deleted.
#pragma once

#include <QList>
#include <QRect>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <memory>

class DayCell;
class Event;
class MonthIndex;
class QButtonGroup;
class QCheckBox;
class QFrame;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QRadioButton;
class QResizeEvent;
class Scheduler;
class TimeEntry;

// The margin of the editor's hand layout, in pixels.
inline constexpr int EditorMargin = 10;

// The sizes the editor's layout starts from: the font height, the width the time frame was
// given, the notice group's minimum size, the kind group's minimum height, the pixel widths of
// "Text" and of "Deselect".
struct EventEditMeasures
{
    int fontHeight = 0;
    int timeFrameWidth = 0;
    QSize notifyGroupSize;
    int typeGroupHeight = 0;
    int textLabelWidth = 0;
    int deselectWidth = 0;
};

// Where the editor's children go in a window of the given size, and the size the form needs.
struct EventEditGeometry
{
    QRect timeFrame;
    QRect notifyGroup;
    QRect typeGroup;
    QRect textLabel;
    QRect textEdit;
    QRect saveButton;
    QRect dismissButton;
    QRect deleteButton;
    QRect deselectButton;
    QRect eventList;
    int layoutWidth = 0;  // the window width the layout was made for
    int layoutHeight = 0; // the height the form and the button row need
};

// The layout of an editor window of size window: the form at the top left, the list to its
// right, the four buttons centred on one to four fifths of the width along the bottom.
EventEditGeometry eventEditGeometry(QSize window, const EventEditMeasures &measures);

// The caption for a day: "Tuesday September, 30th 1997" (weekday 0 = Sunday, month 1 to 12).
QString eventEditCaption(int weekday, int month, int day, int year);

// The five kind labels for a day, in button order: "Individual", "Every Tuesday", "Every 5th
// Tuesday of the month", "Every 30th of the month", "Every September 30th".
QStringList eventKindLabels(int weekday, int month, int day);

// How the editor tells the user that a saved event could not be written to the store, or that a
// deleted or replaced one could not be removed from it: the editor window, the caption and the
// text of the warning. The default is a modal QMessageBox warning; tests put in their own so as
// to see it without a modal loop.
using StoreWarning = std::function<void(QWidget *editor, const QString &caption, const QString &text)>;
// Sends later warnings to warning; an empty function restores the message box.
void setStoreWarning(StoreWarning warning);

class EventEdit : public QWidget
{
    Q_OBJECT

public:
    // An editor for the day that cell shows (cellIndex is its grid position 0 to 41, whose
    // column gives the weekday) in the month of index. Takes one reference on index until it is
    // destroyed; keeps no link to the cell. scheduler schedules and withdraws reminders and must
    // outlive the editor. A top-level window when parent is null; it deletes itself when
    // dismissed or closed, so a caller that does not own it may forget it after show().
    EventEdit(MonthIndex *index, DayCell *cell, int cellIndex, Scheduler *scheduler, QWidget *parent = nullptr);
    // Releases the month index, which goes when no calendar and no other editor holds it.
    ~EventEdit() override;

    // The list row whose event the form shows, -1 while it shows defaults.
    int selected() const { return selected_; }

public slots:
    // Replaces the shown event by, or else adds, an event built from the form; stores and
    // schedules it, then shows the day anew. A shown event that another editor or another writer
    // has changed or deleted since it was read is not replaced: nothing is written, the user is
    // warned and the list is refilled, the form kept.
    void savePressed();
    // Destroys the editor; what the form holds is dropped.
    void dismissPressed();
    // Deletes the highlighted event from the month, the store and the pending reminders, then
    // shows the day anew. One that another editor or another writer has changed or deleted since
    // it was read is not deleted, and the user is warned.
    void deletePressed();
    // Back to the defaults, with the list refilled and nothing highlighted.
    void newPressed();
    // Shows the event of row i in the form. A row whose event another editor has removed
    // since the list was filled shows the day anew instead.
    void itemSelected(int i);

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    // Shows the row the user chose in the list, by a click, the arrow keys, Space or Enter.
    void listSelectionChanged();
    void buildTimeGroup();
    void buildTypeGroup(int weekday, int month, int day);
    void buildNotifyGroup();
    void layoutChildren();
    void resetForm();
    void fillForm(const Event *e);
    void fillList();
    void refreshDay();
    // The event that row showed when it is still one of the day's events; null otherwise.
    Event *listedEvent(int row) const;
    // Takes event out of the pending reminders, the month and the store, and destroys it. 0 when
    // done; -1 when its record could not be deleted from the store, so that it comes back at the
    // next start; DbChangedElsewhere when the record is no longer the one that was read: then
    // nothing is deleted and event stays in the month.
    int removeCompletely(Event *event);
    // The record of stale's id has been changed or deleted by another writer: stale leaves the
    // month and the pending reminders, and what the store holds under its id now (if anything)
    // takes its place. Destroys stale.
    void takeStoredForm(Event *stale);
    // Tells the user that the event the form was filled from was changed or deleted elsewhere,
    // with the list refilled and the form kept as typed.
    void warnChangedElsewhere();
    // Tells the user that an event's record stayed in the store.
    void warnNotDeleted();
    // A new event of the checked kind on the editor's day, from the form, without notices.
    std::unique_ptr<Event> eventFromForm() const;

    int layoutWidth = 0;
    int layoutHeight = 0;
    // Every widget below is a child of the editor or of one of its groups.
    QLabel *textLabel = nullptr;
    QLabel *timeLabel = nullptr;
    QLabel *typeLabel = nullptr;
    QLabel *notifyLabel = nullptr;
    TimeEntry *timeEntry = nullptr;
    TimeEntry *noticeEntry = nullptr;
    QFrame *typeGroup = nullptr;
    // Keeps exactly one kind button on; the ids are the kinds (Event::Kind). Owned by typeGroup.
    QButtonGroup *typeButtons = nullptr;
    QFrame *notifyGroup = nullptr;
    QFrame *timeFrame = nullptr;
    QRadioButton *individualButton = nullptr;
    QRadioButton *weekdayButton = nullptr;
    QRadioButton *monthWkdayButton = nullptr;
    QRadioButton *monthDayButton = nullptr;
    QRadioButton *yearlyButton = nullptr;
    QCheckBox *noticeBox = nullptr;
    QCheckBox *dayBox = nullptr;
    QCheckBox *weekBox = nullptr;
    QLineEdit *textEdit = nullptr;
    QListWidget *eventList = nullptr;
    MonthIndex *monthIndex;
    Scheduler *owner;
    QPushButton *saveButton = nullptr;
    QPushButton *dismissButton = nullptr;
    QPushButton *deselectButton = nullptr;
    QPushButton *deleteButton = nullptr;
    int year = 0;
    int month = 0;
    int day = 0;
    int weekOfMonth = 0;
    int selected_ = -1;
    quint8 weekday = 0;
    // Parallel to the rows of eventList: the serial of the event each row showed. A serial, not a
    // pointer, because the memory of a removed event is soon reused by the next new one.
    QList<quint64> listed;
};
