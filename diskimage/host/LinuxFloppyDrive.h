#pragma once
// The host's floppy drives (/dev/fd0 ...) through the Linux floppy driver:
// FDSETPRM and FDRESET when a drive is opened, then raw uPD765 commands
// (SEEK, READ DATA, WRITE DATA) through FDRAWCMD, one sector at a time.
#include "diskimage/RawFloppyDrive.h"

#include <filesystem>
#include <memory>

// Opens a drive for raw access: the name must be a node of the floppy
// driver (it answers FDGETDRVTYP). Nothing when it is not.
std::unique_ptr<CRawFloppyDrive> OpenLinuxFloppyDrive(unsigned driveNumber, const std::filesystem::path& name,
                                                      const BKDiskGeometry& geometry);

// Lets CBKBlockDevice::Open reach the host's drives by their names.
void InstallLinuxFloppyDrives();
