// The row (or column) of the seven day names above the month calendar's day cells.
#pragma once

#include <QWidget>

#include <array>

class QLabel;
class QResizeEvent;

// Divides [0, extent) into parts slices, each taking the remaining extent divided by the
// number of slices still to place, so the remainder falls to the last ones. Returns the
// parts + 1 boundaries: slice i is [result[i], result[i + 1]); the first is 0, the last extent.
QList<int> sliceBoundaries(int extent, int parts);

class WeekdayHeader : public QWidget
{
public:
    // Seven centred labels "Sunday" .. "Saturday", children of the header, laid out in one
    // row when vertical is 0, else in one column. The owner sizes the header.
    explicit WeekdayHeader(int vertical, QWidget *parent = nullptr);
    ~WeekdayHeader() override;

    // Non-zero when the labels are stacked top to bottom.
    int vertical() const { return vertical_; }
    // The label of weekday 0 (Sunday) .. 6 (Saturday); owned by the header.
    QLabel *label(int weekday) const;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void layoutLabels();

    const int vertical_;
    std::array<QLabel *, 7> labels{}; // children of the header
};
