#pragma once
// Where a device's ROM images come from: the "Rom modules" section of the
// current configuration, each value a file name relative to "Rom directory",
// an absolute path or "<empty>".
//
// The platform owns one resolver and hands it to every device it builds
// (CBKMPIDevice::SetRomResolver) before the device is configured; a device
// asks it for the file of each of its sockets and never reads the settings
// itself. A device built on its own (a test) gets the same settings-backed
// resolver by default.
#include <filesystem>

#include "core/BKMPIDevice.h"

class CRomResolver {
public:
    virtual ~CRomResolver() = default;
    // The image for `key` (a string id of the "Rom modules" section) in 8 KB
    // bank `bank`: the ROM folder joined with the value, or "<empty>" as it
    // stands so that the loader sees the marker.
    virtual RomImage Image(unsigned key, unsigned bank) const;
    // The resolver of the settings, shared by every device that was given
    // no other.
    static const CRomResolver& Settings();
};
