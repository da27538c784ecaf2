// One day button of the month calendar: its day number and one coloured line per event.
#pragma once

#include "calendar/sharedlines.h"

#include <QColor>
#include <QList>
#include <QPushButton>
#include <QString>

#include <vector>

class QPaintEvent;

// The baselines of the event lines of a cell of the given height, for lines of height
// lineHeight whose glyphs rise ascent above the baseline: 15 + h, 15 + 2h, ... Only the
// lines whose top lies above the cell's lower edge are listed, at most lineCount.
QList<int> eventLineBaselines(int lineCount, int lineHeight, int ascent, int cellHeight);

class DayCell : public QPushButton
{
public:
    // A cell showing no day (day 0) and no lines, until setDay() is called.
    explicit DayCell(QWidget *parent = nullptr);
    ~DayCell() override;

    // Shows day n (1 to 31), or no day for n <= 0; enabled exactly when n > 0. Clears the
    // event lines.
    void setDay(int n);
    // 1 to 31, EmptyCell for a cell outside the shown month, 0 before the first setDay().
    int dayOfMonth() const { return dayOfMonth_; }
    // Removes every event line; the cell is repainted at the next paint pass.
    void clearEvents();
    // Appends one line of text drawn in colour; the cell is repainted at the next paint pass.
    void addEvent(const QString &text, const QColor &colour);
    // Replaces every event line with texts, in that order, all drawn in colour; the cell is
    // repainted at the next paint pass. The same as clearEvents() and addEvent() for each
    // text, in one step for a day that holds hundreds of lines.
    void setEvents(const QList<QString> &texts, const QColor &colour);
    // The same with the texts (*table)[i] for each i of shown, in that order; every i must
    // be an index of the table. The cell keeps the texts, not the table.
    void setEvents(const SharedLines &table, const std::vector<quint32> &shown, const QColor &colour);

    // The event lines in display order, parallel to lineColours().
    QList<QString> lineTexts() const;
    QList<QColor> lineColours() const;

protected:
    void paintEvent(QPaintEvent *event) override;
    // Answers a tooltip request with every line of the day in full, the cell cutting them off
    // at its edge; a cell without lines shows no tooltip.
    bool event(QEvent *event) override;

private:
    // Asks for one paint, however many lines change before it comes.
    void scheduleRepaint();
    const QColor &colourOf(qsizetype line) const { return lines_[line].colour; }
    qsizetype lineCount() const { return lines_.size(); }
    const QString &lineText(qsizetype i) const { return lines_[i].text; }

    struct Line
    {
        QString text; // shares its characters with the string it was given
        QColor colour;
    };

    bool repaintPending = false;
    int dayOfMonth_ = 0;
    QList<Line> lines_;
};
