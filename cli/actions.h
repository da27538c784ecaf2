// The table of the command line's actions: options that do one thing without a window and end.
#pragma once

#include "cli/commandline.h"

#include <QList>

// Every action, in the order --help lists them.
QList<CommandLineAction> commandLineActions();
