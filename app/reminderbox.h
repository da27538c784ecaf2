// ReminderBox: the modal "Reminder" message box, readable whatever its text and however many wait.
#pragma once

#include <QFontMetrics>
#include <QMessageBox>
#include <QString>
#include <QStringList>

#include <deque>

class QEvent;
class QResizeEvent;
class QShowEvent;
class QTimer;

// text with a zero-width space between the characters of every word (a run without white
// space) wider than width pixels in metrics, so that such a word wraps anywhere while the
// others wrap at their spaces. A character that is drawn from several code points is never
// split.
QString breakLongWords(const QString &text, const QFontMetrics &metrics, int width);

class ReminderBox : public QMessageBox
{
    Q_OBJECT

public:
    // How long the box ignores keys once it shows, in milliseconds.
    static constexpr int KeyQuietMs = 500;
    // How far each box opened while another is open lies below and to the right of the last.
    static constexpr int CascadeStep = 24;
    // How many gathered notices the details list; the older ones are counted.
    static constexpr int MaxListedGathered = 500;

    // A box captioned "Reminder" with its one default button, showing text as plain text.
    explicit ReminderBox(const QString &text, QWidget *parent = nullptr);
    ~ReminderBox() override;

    // Shows text as plain text, every word of it readable within the box.
    void setNoticeText(const QString &text);
    // Adds a notice that came while the most boxes waited: the box's text becomes its own notice
    // followed by "and N more reminders:", and its details list the newest MaxListedGathered of
    // the N, in the order they came with a blank line between two, after a line that counts the
    // older ones. The box shows them once the notices of the moment are all in, so that any
    // number costs a constant time each.
    void gather(const QString &text);
    // The notices gathered so far, as gather() says.
    qint64 gatheredCount() const { return gatheredCount_; }

    // Ends the moment after showing in which keys are ignored; a timer does this KeyQuietMs
    // after the box shows.
    void endKeyQuiet();

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // Puts the box below and to the right of the newest other box that is open, starting again
    // at the top or the left of the screen's free area where it would pass the edge; a box
    // opened alone stays where the toolkit puts it.
    void placeInCascade();
    // Moves the box back into the screen's free area where it reaches past it, as a box does
    // that opens its details near the bottom.
    void keepOnScreen();
    // Shows the gathered notices in the text and the details.
    void showGathered();
    // Keeps a key that was meant for another window from answering the box the moment it appears.
    void startKeyQuiet();

    QTimer *quietTimer = nullptr;
    bool quiet = false;
    QString ownText_;
    std::deque<QString> gathered_;
    qint64 gatheredCount_ = 0;
    bool gatheredShown_ = true;
};
