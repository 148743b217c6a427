#pragma once
// The monitor's tape routines done by the host: when the CPU reaches the
// entry of a BK monitor's tape read or write (and the routine's code is the
// known one), a BK binary file is loaded into memory or written from it at
// once, the results left in memory and registers as the ROM routine leaves
// them, and PC set to the routine's return point.
//
//   BK-0010, BK-0010-01  write 0116256, read 0116640 (parameter block at R1)
//   BK-0011              write 0144264, read 0145006 (block 040134)
//   BK-0011M             write 0155170, read 0155604 (block 042602)
//
// The boards find the addresses (OnInstructionHook) and call in through
// CRomRoutineLink; the file questions go through the host's one blocking
// question, on the emulation thread.
#include <cstdint>
#include <filesystem>
#include <string>

#include "core/PlatformLinks.h"

class CPlatform;

// What a BK-0011 monitor's read routine needs besides the common steps.
struct TapeLoadParams {
    uint16_t block = 0;          // the monitor's tape parameter block
    uint16_t before = 0;         // written to 0177716 before the data (pages)
    uint16_t after = 0;          // written to 0177716 after them
    uint16_t errorCell = 0;      // byte that receives the error code
    uint16_t checksumCell = 0;   // word that receives the checksum
    uint16_t skipAddress = 0;    // the one address of every byte in skip mode
    uint16_t successReturn = 0;  // PC after a load
    uint16_t errorReturn = 0;    // PC after a stop or cancel
    bool headerOnly = false;     // read the header, load nothing
    bool skipMode = false;       // every data byte to the skip address
};

class CRomRoutines : public CRomRoutineLink {
public:
    explicit CRomRoutines(CPlatform& platform) : m_platform(platform) {}

    // The boards' entries: the routine's address decides which monitor.
    bool EmulateTapeLoad(uint16_t pc) override;
    bool EmulateTapeSave(uint16_t pc) override;

    // The BK-0010 monitor's read: checks its setting and the routine's code
    // itself; false = declined, nothing touched.
    bool EmulateTapeLoadBK10();
    void EmulateTapeLoadBK11(const TapeLoadParams& params);
    // Writes `length` bytes from `start` into a BK binary file named by the
    // block's name field. False = written (or nothing to write); true = the
    // user cancelled or the file could not be created. A checksum of 0 in
    // `checksum` becomes the sum of the bytes.
    bool EmulateTapeSave(uint16_t block, uint16_t before, uint16_t after, uint16_t start, uint16_t length,
                         uint16_t& checksum);

private:
    struct LoadRequest;
    // The common read: request, file, header, copy. Returns false when the
    // user stopped it (error exit).
    bool Load(LoadRequest& rq);
    bool OpenForLoad(LoadRequest& rq, bool retry);
    uint16_t BK11PageWord() const;
    void ResetKeyboard();

    CPlatform& m_platform;
};
