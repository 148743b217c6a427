#include "devices/floppy/FDDSamara.h"

#include "base/StateArchive.h"
#include "config/MSF.h"
#include "core/DeviceContext.h"
#include "core/DeviceFactory.h"
#include "core/Platform.h"

namespace {
constexpr int kRegisterWait = 4;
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
        CFDDStd326Mem::MakeMemoryMap();
    } else {
        CFDDStd326::MakeMemoryMap();
    }
}

PageRole CFDD_Samara::GetPageRole(unsigned page) const {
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
    AttachHddPairFromConfig(m_hdd);
}

// ------------------------------------------------------- the window ---

int CFDD_Samara::WindowRegister(uint16_t addr, bool write) {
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
    const uint16_t w = uint16_t(~ReadHddPairReg(m_hdd, reg, (flags & IOF_DEBUG) != 0));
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
            value = uint16_t(value << 8);
        }
        WriteHddPairReg(m_hdd, reg, uint16_t(~value));
    }
    return true;
}

bool CFDD_Samara::ReadWord(uint16_t addr, uint16_t& value, int& wait) {
    if (ReadIO(addr, value, 0)) {
        wait = kRegisterWait;
        return true;
    }
    if (InRam(addr)) {
        return CFDDStd326Mem::ReadWord(addr, value, wait);
    }
    return CFDDStd326::ReadWord(addr, value, wait);
}

bool CFDD_Samara::ReadByte(uint16_t addr, uint8_t& value, int& wait) {
    uint16_t w = 0;
    if (ReadIO(addr, w, IOF_BYTE)) {
        value = uint8_t(w);
        wait = kRegisterWait;
        return true;
    }
    if (InRam(addr)) {
        return CFDDStd326Mem::ReadByte(addr, value, wait);
    }
    // The half of its own word read.
    w = 0;
    const bool ok = ReadWord(addr, w, wait);
    value = ok ? uint8_t((addr & 1) ? w >> 8 : w) : 0;
    return ok;
}

bool CFDD_Samara::WriteWord(uint16_t addr, uint16_t value, int& wait) {
    if (WriteIO(addr, value, 0)) {
        wait = kRegisterWait;
        return true;
    }
    if (InRam(addr)) {
        return CFDDStd326Mem::WriteWord(addr, value, wait);
    }
    return CFDDStd326::WriteWord(addr, value, wait);
}

bool CFDD_Samara::WriteByte(uint16_t addr, uint8_t value, int& wait) {
    if (WriteIO(addr, value, IOF_BYTE)) {
        wait = kRegisterWait;
        return true;
    }
    if (InRam(addr)) {
        return CFDDStd326Mem::WriteByte(addr, value, wait);
    }
    return CFDDStd326::WriteByte(addr, value, wait);
}

bool CFDD_Samara::DebugReadWord(uint16_t addr, uint16_t& value, int& wait) {
    if (ReadIO(addr, value, IOF_DEBUG)) {
        wait = kRegisterWait;
        return true;
    }
    return InRam(addr) ? CFDDStd326Mem::DebugReadWord(addr, value, wait) : CFDDStd326::DebugReadWord(addr, value, wait);
}

bool CFDD_Samara::DebugReadByte(uint16_t addr, uint8_t& value, int& wait) {
    uint16_t w = 0;
    if (ReadIO(addr, w, IOF_BYTE | IOF_DEBUG)) {
        value = uint8_t(w);
        wait = kRegisterWait;
        return true;
    }
    return InRam(addr) ? CFDDStd326Mem::DebugReadByte(addr, value, wait) : CFDDStd326::DebugReadByte(addr, value, wait);
}

bool CFDD_Samara::DebugWriteWord(uint16_t addr, uint16_t value, int& wait) {
    if (InWindow(addr)) {
        return WriteWord(addr, value, wait);
    }
    return InRam(addr) ? CFDDStd326Mem::DebugWriteWord(addr, value, wait) : CFDDStd326::DebugWriteWord(addr, value, wait);
}

bool CFDD_Samara::DebugWriteByte(uint16_t addr, uint8_t value, int& wait) {
    if (InWindow(addr)) {
        return WriteByte(addr, value, wait);
    }
    return InRam(addr) ? CFDDStd326Mem::DebugWriteByte(addr, value, wait) : CFDDStd326::DebugWriteByte(addr, value, wait);
}

// -------------------------------------------------------- state files ---

void CFDD_Samara::StateFields(CStateArchive& ar) {
    uint8_t ram = m_extraRam ? 1 : 0;
    ar.Value(ram);
    ar.Check(ram <= 1);
    if (ar.IsLoading() && ar.Ok()) {
        m_extraRam = ram != 0;
        MakeMemoryMap();
        MapChanged();
    }
}

bool CFDD_Samara::SaveRestoreDeviceState(uint32_t blockId, CMSFManager& msf) {
    return msf.StateBlock(MSF_CUSTOM_DATA | kMSFLongHeader, blockId, false,
                          [this](CStateArchive& ar) { StateFields(ar); });
}

namespace {
std::unique_ptr<CBKMPIDevice> MakeSamara(CPlatform& p) { return std::make_unique<CFDD_Samara>(p.DeviceContext()); }
}  // namespace

void RegisterSamaraController() { RegisterDeviceCreator(MPI_FDD_SAMARA, &MakeSamara); }
