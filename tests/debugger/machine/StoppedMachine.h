#pragma once
// A BK-0010-01 that has booted for a moment and stands stopped in the
// debugger: the machine of the tests of what the debugger's panes show.
#include <gtest/gtest.h>

#include <memory>

#include "core/machine/MachineRig.h"
#include "debugger/Debugger.h"

struct StoppedMachine : ::testing::Test {
    void SetUp() override {
        REQUIRE_TESTDATA("roms/monit10.rom");
        m = std::make_unique<machine::Machine>(1);
        dbg = std::make_unique<CDebugger>(*m->p);
        m->RunSeconds(0.5);
        m->p->BreakIntoDebugger();
    }
    std::unique_ptr<machine::Machine> m;
    std::unique_ptr<CDebugger> dbg;
};
