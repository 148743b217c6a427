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
#include "devices/floppy/FDDOptok.h"
#include "devices/floppy/FDDStd.h"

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

// The OPTOK ROM's driver keeps its parameters in an area at R4 (offsets
// octal):
//   0102   control word: bit 11 clear = side 1, set = side 0
//   0104   receives the status bits, 0106 their complement
//   0114   track, 0122 (byte) sector from 1
//   0126   (byte) not 0 = write
//   0130   byte count, 0144 memory address
//   0164   bit 2 set on an error
//   0170   (byte) drive number + 1, 0 = none
//   0171   (byte) bit 3 = two sides, bit 2 = 5 sectors a track (else 9)
// The controller's data bus is inverted, so the image holds the complement
// of what the BK has in memory. The PSW is left alone: the driver reports
// through the status words only.
bool CFDDOptok::EmulateFDDIO() {
    if ((m_machine.GetPC() & 0177776) != GetDiskRoutine()) {
        return false;
    }
    enum : uint16_t { ST_NO_DISK = 0200, ST_WRITE_PROTECT = 0100, ST_SHORT_IMAGE = 020, ST_ERROR = 010 };
    const uint16_t area = m_machine.GetRegister(4);
    auto peekByte = [&](uint16_t off) { return m_machine.PeekByte(uint16_t(area + off)); };
    auto peekWord = [&](uint16_t off) { return m_machine.PeekWord(uint16_t(area + off)); };
    const int drive = int(peekByte(0170)) - 1;
    if (drive < 0) {
        m_machine.SetPC(GetDiskReturn());
        return true;
    }
    uint16_t status = 0;
    CFloppyDrive* d = GetDrive(drive);
    if (!d || !d->IsOpen()) {
        status = ST_NO_DISK;
    } else {
        const unsigned track = peekWord(0114);
        const unsigned sector = peekByte(0122);
        const unsigned side = (peekWord(0102) & 04000) ? 0 : 1;
        const unsigned format = peekByte(0171);
        const unsigned sides = (format & 010) ? 2 : 1;
        const unsigned perTrack = (format & 04) ? 5 : 9;
        const bool write = peekByte(0126) != 0;
        const size_t count = peekWord(0130);
        uint16_t addr = peekWord(0144);
        // A sector number of 0 reaches back into the previous track, as the
        // driver's own arithmetic would; a place before the image's start
        // cannot be reached and transfers nothing.
        const int64_t place = (int64_t(track) * sides + side) * perTrack + int64_t(sector) - 1;
        if (count != 0 && place >= 0) {
            const uint64_t offset = uint64_t(place) * 512u;
            int wait = 0;
            // The raw track the controller holds goes to the image first.
            d->FlushTrack();
            std::vector<uint8_t> data(count);
            if (write) {
                if (d->IsReadOnly()) {
                    status = ST_WRITE_PROTECT;
                } else {
                    for (size_t i = 0; i < count; ++i, addr = uint16_t(addr + 1)) {
                        data[i] = uint8_t(~m_machine.BusReadByte(addr, wait));
                    }
                    if (!d->WriteImage(offset, data.data(), count)) {
                        status = ST_SHORT_IMAGE;
                    }
                    d->ReloadTrack();
                }
            } else {
                const size_t got = d->ReadImage(offset, data.data(), count);
                for (size_t i = 0; i < got; ++i, addr = uint16_t(addr + 1)) {
                    m_machine.BusWriteByte(addr, uint8_t(~data[i]), wait);
                }
                if (got < count) {
                    status = ST_SHORT_IMAGE;
                }
            }
        }
    }
    if (status) {
        m_machine.PokeWord(uint16_t(area + 0164), uint16_t(peekWord(0164) | 04));
        status |= ST_ERROR;
    }
    m_machine.PokeWord(uint16_t(area + 0106), uint16_t(~status));
    m_machine.PokeWord(uint16_t(area + 0104), status);
    m_machine.SetPC(GetDiskReturn());
    return true;
}
