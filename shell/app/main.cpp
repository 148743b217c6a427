// Movra: the BK emulator's window program.
#include "shell/app/BKApp.h"

int main(int argc, char** argv) {
    CBKApp app(argc, argv);
    return app.Run();
}
