// Test helper: the program's top-level windows of one kind.
#pragma once

#include <QApplication>
#include <QList>
#include <QWidget>

// Every top-level widget that is a T, shown or hidden, including those waiting for their
// deferred deletion.
template <typename T> QList<T *> topLevelWindows()
{
    QList<T *> found;
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (auto *window = qobject_cast<T *>(widget))
            found << window;
    }
    return found;
}
