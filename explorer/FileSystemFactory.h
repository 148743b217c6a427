#pragma once
// The one place that knows which file-system class reads which recognised
// BK disk system.
#include "diskimage/DiskProbe.h"
#include "explorer/BKFloppyImage_Prototype.h"

#include <memory>

// A new, not yet opened file system for the disk of the probe result; none
// for READ_ERROR, UNKNOWN and any value outside 1 to 13. ANDOS and DX-DOS
// share one class.
std::unique_ptr<CBKFloppyImage_Prototype> CreateFileSystem(const DiskProbeResult& info);
