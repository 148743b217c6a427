/*
 * Adds a pair of hard disks, and on some boards 16 KB of RAM, to the standard floppy controller.
 * Read and Write try the disk window first, then the RAM, and leave the remaining addresses to the
 * standard controller. Configure decides from the board whether the RAM exists, and that one flag
 * then steers the memory map, the page roles and the address decoding. Loading a state can change
 * the flag, so the map is rebuilt there.
 */
#include "devices/floppy/FDDSamara.h"

#include "base/StateArchive.h"
#include "config/MSF.h"
#include "core/DeviceContext.h"
#include "core/RegisterTable.h"
#include "core/DeviceFactory.h"

namespace {
constexpr int kRegisterWait = 4;
// Banks are 8 KB, so bank 3 starts at offset 060000, which is address 0160000 without its top bit.
constexpr unsigned kRomBank = 3;
}  // namespace

CFDD_Samara::CFDD_Samara(CDeviceContext& machine) : CFDDStd326Mem(machine) {}
CFDD_Samara::~CFDD_Samara() = default;

const CFDDStd326::RomEntry& CFDD_Samara::RomTableEntry() const {
    static const RomEntry e{IDS_KEY_FDD_SAMARA, kRomBank};
    return e;
}

bool CFDD_Samara::Configure() {
    // The 16 KB of RAM are there only on the BK-0010 boards; no memory
    // region is named for them.
    const MPIDeviceID board = m_machine.GetBoardId();
    m_extraRam = board == MPI_BK0010 || board == MPI_BK001001;
    return CFDDStd326::Configure();
}

void CFDD_Samara::MakeMemoryMap() {
    if (m_extraRam) {
        // Opens bank 1 for reading and writing on top of the ROM setup; the other branch sets up
        // the ROM alone.
        CFDDStd326Mem::MakeMemoryMap();
    } else {
        CFDDStd326::MakeMemoryMap();
    }
}

PageRole CFDD_Samara::GetPageRole(unsigned page) const {
    // Pages are 8 KB: 5 and 6 cover 0120000-0157777, and 7 holds the ROM, the floppy registers and
    // the disk window.
    if (page == 7 || (m_extraRam && (page == 5 || page == 6))) {
        return PageRole::Custom;
    }
    return PageRole::Silent;
}

void CFDD_Samara::ResetState() {
    CFDDStd326Mem::ResetState();
    ResetHddPair(m_hdd);
}

void CFDD_Samara::DetachAll() {
    CFDDStd326Mem::DetachAll();
    for (CHDD& d : m_hdd.drive) {
        d.Detach();
    }
}

void CFDD_Samara::AttachFromConfig() {
    CFDDStd326Mem::AttachFromConfig();
    AttachHddPairFromConfig(m_hdd, m_machine.Settings());
}

// ------------------------------------------------------- the window ---

int CFDD_Samara::WindowRegister(uint16_t addr, bool write) {
    // Dropping bit 0 makes both bytes of a word find the same register. The result -1 means no
    // answer, while -2 means answered without effect.
    switch (addr & 0177776) {
    case 0177620: return write ? -2 : CHDD::REG_ADDRESS;  // a write is answered and dropped
    case 0177622: return CHDD::REG_ALTSTATUS;
    case 0177640: return CHDD::REG_STATUS;
    case 0177642: return CHDD::REG_DEVHEAD;
    case 0177644: return CHDD::REG_CYL_HIGH;
    case 0177646: return CHDD::REG_CYL_LOW;
    case 0177650: return CHDD::REG_SECTOR;
    case 0177652: return CHDD::REG_COUNT;
    case 0177654: return CHDD::REG_ERROR;
    case 0177656: return CHDD::REG_DATA;
    default: return -1;
    }
}

bool CFDD_Samara::ReadIO(uint16_t addr, uint16_t& value, unsigned flags) {
    value = 0;
    const int reg = InWindow(addr) ? WindowRegister(addr, false) : -1;
    if (reg < 0) {
        return false;
    }
    // The debug flag is passed on so that the pair can tell a debugger's read from the program's.
    const uint16_t w = uint16_t(~ReadHddPairReg(m_hdd, reg, (flags & IOF_DEBUG) != 0));
    // If the drives answer 0x0050, w is 0xFFAF: the even byte reads 0xAF and the odd one 0xFF.
    value = (flags & IOF_BYTE) ? uint16_t((addr & 1) ? w >> 8 : w & 0xFF) : w;
    return true;
}

bool CFDD_Samara::WriteIO(uint16_t addr, uint16_t value, unsigned flags) {
    const int reg = InWindow(addr) ? WindowRegister(addr, true) : -1;
    if (reg == -1) {
        return false;
    }
    if (reg >= 0) {
        if ((flags & IOF_BYTE) && (addr & 1)) {
            // An odd byte belongs in the high half, and this must precede the complement: 0x12
            // becomes 0x1200 and the drives get 0xEDFF.
            value = uint16_t(value << 8);
        }
        WriteHddPairReg(m_hdd, reg, uint16_t(~value));
    }
    return true;
}

bool CFDD_Samara::Read(uint16_t addr, uint16_t& value, int& wait, unsigned flags) {
    if (ReadIO(addr, value, flags)) {
        wait = kRegisterWait;
        return true;
    }
    // Without the extra RAM, InRam is false and the call bypasses the RAM variant, which would
    // otherwise answer these addresses itself.
    return InRam(addr) ? CFDDStd326Mem::Read(addr, value, wait, flags) : CFDDStd326::Read(addr, value, wait, flags);
}

// The debugger writes the window's registers as the CPU does; a window word
// without a register takes nothing.
bool CFDD_Samara::Write(uint16_t addr, uint16_t value, int& wait, unsigned flags) {
    if (WriteIO(addr, value, flags & IOF_BYTE)) {
        wait = kRegisterWait;
        return true;
    }
    if (InWindow(addr)) {
        wait = 0;
        return false;
    }
    return InRam(addr) ? CFDDStd326Mem::Write(addr, value, wait, flags) : CFDDStd326::Write(addr, value, wait, flags);
}

void CFDD_Samara::PublishRegisters(CRegisterTable& table) {
    CFDDStd326Mem::PublishRegisters(table);
    PublishHddPair(table, m_hdd);
}

// -------------------------------------------------------- state files ---

void CFDD_Samara::StateFields(CStateArchive& ar) {
    uint8_t ram = m_extraRam ? 1 : 0;
    ar.Value(ram);
    // Only 0 and 1 are valid; after a failed check the flag and the map stay as they were.
    ar.Check(ram <= 1);
    if (ar.IsLoading() && ar.Ok()) {
        m_extraRam = ram != 0;
        // Must follow the flag, which selects the map to build.
        MakeMemoryMap();
        MapChanged();
    }
}

bool CFDD_Samara::SaveRestoreDeviceState(uint32_t blockId, CMSFManager& msf) {
    return msf.StateBlock(MSF_CUSTOM_DATA | kMSFLongHeader, blockId, false,
                          [this](CStateArchive& ar) { StateFields(ar); });
}

namespace {
std::unique_ptr<CBKMPIDevice> MakeSamara(CDeviceContext& machine) { return std::make_unique<CFDD_Samara>(machine); }
}  // namespace

void RegisterSamaraController() { RegisterDeviceCreator(MPI_FDD_SAMARA, &MakeSamara); }
