// Brelvik: the BK floppy-image explorer.
#include "explorer/app/BrelvikApp.h"

int main(int argc, char** argv) { return CBrelvikApp::Run(argc, argv); }
