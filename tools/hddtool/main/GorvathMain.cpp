// Gorvath: splits, assembles and converts BK hard-disk images.
#include "tools/hddtool/Gorvath.h"

int main(int argc, char** argv) {
    CGorvath tool;
    return tool.Run(argc, argv);
}
