// The window toolkit's own command-line options, which the program's parser lets through.
#pragma once

#include <QCommandLineOption>
#include <QList>

// Qt's options for every application, the X11 platform's and the widget library's, each
// hidden from --help and taking a value where Qt takes one. Qt accepts them with one dash or
// two, and "-style=fusion" as well as "-style fusion"; so does a parser in long-option mode.
QList<QCommandLineOption> toolkitOptions();
