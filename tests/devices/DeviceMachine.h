#pragma once
// A machine of one configuration with every bus device registered, without
// ROMs, reset: the rig of the tests that look at the devices a
// configuration holds (their register tables, their clocks).
#include "core/Platform.h"
#include "devices/BusDevices.h"
#include "tests/core/machine/MachineRig.h"

struct DeviceMachine {
    CRecordingHost host;
    ScopedHost scoped{host};
    CPlatform p;
    // `serial`: the serial line too, where the configuration can have one.
    explicit DeviceMachine(int config, bool serial = false) {
        RegisterBusDevices();
        machine::DefaultSettings();
        machine::UseNoRoms();
        g_Config.enableIRPSDevice = serial;
        p.ApplyCpuOptions();
        p.RebuildCpuTable();
        EXPECT_TRUE(p.CreateMachine(config));
        g_Config.enableIRPSDevice = false;
        p.ApplySampleRate();
        EXPECT_TRUE(p.ResetMachine());
    }
    ~DeviceMachine() { p.RemoveAllDevices(); }
};
