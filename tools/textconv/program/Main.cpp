// Tilvo: converts text files between the BK formats and PC text.
#include "tools/textconv/Tilvo.h"

int main(int argc, char** argv) {
    CTilvo tilvo;
    return tilvo.Run(argc, argv);
}
