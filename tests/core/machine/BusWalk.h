#pragma once
// One CPU access through the bus (its precomputed page map where it has one)
// and the same access offered to every device in turn as the bus's walk
// does, for tests that compare the two on twin machines.
#include <algorithm>
#include <cstdint>
#include <ostream>

#include "core/ExceptionHalt.h"
#include "core/Platform.h"

namespace buswalk {

// One access offered to every device of the bus as its walk does: values
// ORed, the largest wait of those that answered, a bus error when none did.
struct Answer {
    uint32_t value = 0;
    int wait = 0;
    bool halted = false;
    bool operator==(const Answer&) const = default;
};

inline std::ostream& operator<<(std::ostream& o, const Answer& a) {
    if (a.halted) return o << "bus error";
    return o << "value " << std::oct << a.value << " wait " << std::dec << a.wait;
}

inline Answer Walk(CPlatform& p, int op, uint16_t addr, uint16_t v) {
    Answer a;
    bool any = false;
    CSystemBus& bus = p.GetBus();
    for (size_t i = 0; i < bus.GetDeviceCount(); ++i) {
        CBKMPIDevice* d = bus.GetDevice(i);
        int w = 0;
        bool ok = false;
        switch (op) {
        case 0: {
            uint16_t r = 0;
            ok = d->ReadWord(addr, r, w);
            a.value |= r;
            break;
        }
        case 1: {
            uint8_t r = 0;
            ok = d->ReadByte(addr, r, w);
            a.value |= r;
            break;
        }
        case 2: ok = d->WriteWord(addr, v, w); break;
        default: ok = d->WriteByte(addr, uint8_t(v), w); break;
        }
        if (ok) {
            any = true;
            a.wait = std::max(a.wait, w);
        }
    }
    a.halted = !any;
    return a;
}

inline Answer Fast(CPlatform& p, int op, uint16_t addr, uint16_t v) {
    Answer a;
    try {
        switch (op) {
        case 0: a.value = p.BusReadWord(addr, a.wait); break;
        case 1: a.value = p.BusReadByte(addr, a.wait); break;
        case 2: p.BusWriteWord(addr, v, a.wait); break;
        default: p.BusWriteByte(addr, uint8_t(v), a.wait); break;
        }
    } catch (const CExceptionHalt&) {
        a.halted = true;
        a.wait = 0;
    }
    return a;
}

// Every word of the I/O page that a device says it does not answer
// (MayAnswerRead) it does not answer, in either size: the bus hands a word
// that one device alone may answer to that device without asking the
// others. Returns the first word found wrong, or 0. The reads have their
// side effects: use a machine of its own.
inline uint32_t SilentWordThatAnswers(CPlatform& p) {
    CSystemBus& bus = p.GetBus();
    for (size_t i = 0; i < bus.GetDeviceCount(); ++i) {
        CBKMPIDevice* d = bus.GetDevice(i);
        for (uint32_t a = 0177000; a < 0200000; a += 2) {
            if (d->MayAnswerRead(uint16_t(a))) {
                continue;
            }
            uint16_t w = 0;
            uint8_t b = 0;
            int wait = 0;
            if (d->ReadWord(uint16_t(a), w, wait) || d->ReadByte(uint16_t(a), b, wait) ||
                d->ReadByte(uint16_t(a + 1), b, wait)) {
                return a;
            }
        }
    }
    return 0;
}

inline bool SameMemory(CPlatform& a, CPlatform& b) {
    for (size_t i = 0; i < a.GetBus().GetDeviceCount(); ++i) {
        const CBKMPIDevice* da = a.GetBus().GetDevice(i);
        const CBKMPIDevice* db = b.GetBus().GetDevice(i);
        if (da->GetMemorySize() != db->GetMemorySize() ||
            !std::equal(da->GetMemory(), da->GetMemory() + da->GetMemorySize(), db->GetMemory())) {
            return false;
        }
    }
    return true;
}

}  // namespace buswalk
