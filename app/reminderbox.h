// ReminderBox: the modal "Reminder" message box, readable whatever its text and however many wait.
#pragma once

#include <QFontMetrics>
#include <QMessageBox>
#include <QString>

class QEvent;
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
    static constexpr int keyQuietMs = 500;
    // How far each box opened while another is open lies below and to the right of the last.
    static constexpr int cascadeStep = 24;

    // A box captioned "Reminder" with its one default button, showing text as plain text.
    explicit ReminderBox(const QString &text, QWidget *parent = nullptr);
    ~ReminderBox() override;

    // Shows text as plain text, every word of it readable within the box.
    void setNoticeText(const QString &text);
    // Ends the moment after showing in which keys are ignored; a timer does this keyQuietMs
    // after the box shows.
    void endKeyQuiet();

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // Puts the box below and to the right of the newest other box that is open, within the
    // screen; a box opened alone stays where the toolkit puts it.
    void placeInCascade();
    // Keeps a key that was meant for another window from answering the box the moment it appears.
    void startKeyQuiet();

    QTimer *quietTimer = nullptr;
    bool quiet = false;
};
