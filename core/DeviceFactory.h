#pragma once
// The device factory: which class stands behind each bus-device id, and
// which kind bits of the platform it brings.
//
// The boards are built in. The peripheral devices live in a library above
// the core; it registers a constructor for each of its ids at start
// (RegisterDeviceCreator), so the core never depends on it. An id without a
// constructor cannot be created: AddDevice reports false for it, as for an
// unknown id.
#include <cstdint>
#include <memory>

#include "core/MemMap.h"

class CBKMPIDevice;
class CDeviceContext;

// A device is built on the machine's context alone (core/DeviceContext.h);
// the platform hands it its ROM resolver before configuring it.
using DeviceCreator = std::unique_ptr<CBKMPIDevice> (*)(CDeviceContext& machine);

// True for the 17 ids of the bus-device table.
bool IsKnownDeviceId(MPIDeviceID id);
// The platform's kind bits of a device id (CPlatform::DeviceFlags).
uint32_t DeviceKindBits(MPIDeviceID id);
// Sets (or, with null, removes) the constructor of a known id; false for an
// unknown id. Called at start, before any machine is created.
bool RegisterDeviceCreator(MPIDeviceID id, DeviceCreator creator);
// A new device of the id, or null when it has no constructor.
std::unique_ptr<CBKMPIDevice> CreateDevice(MPIDeviceID id, CDeviceContext& machine);
