// The emulated call of the standard controller ROM's disk driver: with
// "Emulate FDD IO" on, the loop offers every instruction boundary; when the
// CPU is at the driver's entry, the host moves the sectors between BK memory
// and the image file at once and returns to the driver's exit, as the ROM
// would after turning the disk.
//
// The driver's parameter area at R3 (offsets octal):
//   0      receives the copy of the control word (drive select and motor)
//   022+d  drive d: bit 1 set = single-sided
//   026    memory address
//   030    word count: positive = read, negative = write, 0 = nothing
//   032    side, 033 track, 034 drive, 035 sector (from 1)
//   060    sectors per track (only the ROMs with a JMP at 0160016 read it)
// The result: PSW C set on an error, the error code in the word at 052.
#include <vector>

#include "core/DeviceContext.h"
#include "devices/FDDStd.h"

namespace {
enum : uint16_t {
    ERR_NONE = 0,
    ERR_WRITE_PROTECT = 1,
    ERR_BAD_DRIVE = 3,
    ERR_NO_DISK = 6,
    ERR_SHORT_IMAGE = 7,
    ERR_BAD_ADDRESS = 012,
};
constexpr uint16_t kErrorCell = 052;
constexpr uint16_t kPswC = 1;
constexpr int kTracks = 82;
}  // namespace

bool CFDDStd326::EmulateFDDIO() {
    if ((m_machine.GetPC() & 0177776) != m_diskRoutine) {
        return false;
    }
    const uint16_t area = m_machine.GetRegister(3);
    auto peekByte = [&](uint16_t off) { return m_machine.PeekByte(uint16_t(area + off)); };
    auto peekWord = [&](uint16_t off) { return m_machine.PeekWord(uint16_t(area + off)); };

    uint16_t error = ERR_NONE;
    const int drive = peekByte(034);
    const int count = int16_t(peekWord(030));
    CFloppyDrive* d = nullptr;
    if (drive > 3) {
        error = ERR_BAD_DRIVE;
    } else if (count != 0) {
        d = GetDrive(drive);
        const int sides = (peekByte(uint16_t(022 + drive)) & 2) ? 1 : 2;
        const int perTrack = m_machine.PeekWord(0160016) == 000167 ? peekWord(060) : 10;
        const int side = peekByte(032);
        const int track = peekByte(033);
        const int sector = peekByte(035);
        if (!d || !d->IsOpen()) {
            error = ERR_NO_DISK;
        } else if (sector == 0 || sector > perTrack || side >= 2 || track >= kTracks) {
            error = ERR_BAD_ADDRESS;
        } else {
            m_machine.PokeWord(area, uint16_t((1u << drive) | 020));
            const uint64_t offset = ((uint64_t(track) * uint64_t(sides) + uint64_t(side)) * uint64_t(perTrack) +
                                     uint64_t(sector - 1)) * 512u;
            uint16_t addr = m_machine.PeekWord(uint16_t(area + 026));
            // The raw track the controller holds may carry writes the image
            // has not seen yet: they go first, so the call reads them.
            d->FlushTrack();
            int wait = 0;
            if (count < 0) {
                if (d->IsReadOnly()) {
                    error = ERR_WRITE_PROTECT;
                } else {
                    std::vector<uint8_t> data(size_t(-count) * 2);
                    for (size_t i = 0; i < data.size(); i += 2, addr = uint16_t(addr + 2)) {
                        const uint16_t w = m_machine.BusReadWord(addr, wait);
                        data[i] = uint8_t(w);
                        data[i + 1] = uint8_t(w >> 8);
                    }
                    if (!d->WriteImage(offset, data.data(), data.size())) {
                        error = ERR_SHORT_IMAGE;
                    }
                    // The raw track under the head shows the new sectors.
                    d->ReloadTrack();
                }
            } else {
                std::vector<uint8_t> data(size_t(count) * 2, 0);
                const size_t got = d->ReadImage(offset, data.data(), data.size());
                const size_t words = (got + 1) / 2;
                for (size_t i = 0; i < words; ++i, addr = uint16_t(addr + 2)) {
                    m_machine.BusWriteWord(addr, uint16_t(data[2 * i] | (data[2 * i + 1] << 8)), wait);
                }
                if (got < data.size()) {
                    // The image ends inside the transfer: what it had is in
                    // memory; the words past its end are left alone.
                    error = ERR_SHORT_IMAGE;
                }
            }
        }
    }
    const uint16_t psw = m_machine.GetPSW();
    m_machine.SetPSW(error ? uint16_t(psw | kPswC) : uint16_t(psw & ~kPswC));
    m_machine.PokeWord(kErrorCell, error);
    m_machine.SetPC(m_diskReturn);
    return true;
}
