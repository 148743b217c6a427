#pragma once
// Brelvik, the program: the tool-entry answer on its command line, then the
// main dialog, run until it closes.
#include <QIcon>

// The program's icon: a BK floppy.
QIcon BrelvikIcon();

class CBrelvikApp {
public:
    // The whole program: its exit code.
    static int Run(int argc, char** argv);
};
