#include "devices/floppy/FDDStd.h"

#include <algorithm>
#include <new>

#include "config/Config.h"
#include "core/MemoryAccess.h"
#include "core/RegisterTable.h"
#include "core/RomResolver.h"
#include "core/DeviceContext.h"
#include "core/DeviceFactory.h"
#include "base/FileNames.h"
#include "base/StringTable.h"
#include "base/Text.h"
#include "devices/floppy/Crc16.h"
#include "devices/floppy/FDDOptok.h"
#include "devices/floppy/FDDPaged.h"
#include "devices/floppy/FDDSamara.h"

namespace {
constexpr unsigned kRomBank = 3;
constexpr int kRegisterWait = 4;
constexpr int kRamWait = 2;

enum : uint16_t { REG_STATE = 0177130, REG_DATA = 0177132 };

// The disk driver's entry in the controller ROM: it saves SP and the PSW in
// its parameter area at R3 and sets up its own bus-error vector.
constexpr uint16_t kDriverSignature[10] = {010663, 000050, 0106763, 000052, 012700,
                                           000004, 011063, 000046, 010710, 062710};
}  // namespace

CFDDStd326::CFDDStd326(CDeviceContext& machine, int64_t wordUnitsPerHz)
    : m_machine(machine), m_wordClock(kWordDen, wordUnitsPerHz) {
    m_nMemorySize = 0x8000;
    m_ownPageEntries = true;  // the ROM bank answers page 7, up to the registers
}

CFDDStd326::~CFDDStd326() {
    // Every modified track reaches its image before the drives go.
    for (int i = 0; i < kDrives; ++i) {
        Detach(i);
    }
}

// ------------------------------------------------------------ set-up ---

const CFDDStd326::RomEntry& CFDDStd326::RomTableEntry() const {
    static const RomEntry e{IDS_KEY_FDD_KNGMD, kRomBank};
    return e;
}

const CFDDStd326::RomEntry& CFDDStd253::RomTableEntry() const {
    static const RomEntry e{IDS_KEY_FDD_KNGMD253, kRomBank};
    return e;
}

bool CFDDStd326::LoadRoms(uint16_t) {
    const RomEntry& e = RomTableEntry();
    const RomImage image = Roms().Image(e.key, e.bank);
    // A short ROM lowers the boundary when it loads; a new load starts over.
    m_nIOBoundary = 0177600;
    return LoadRomModules(&image, 1);
}

bool CFDDStd326::InitMemory(uint16_t ioBoundary) {
    // The controller's memory is zero at power-on, not the RAM pattern.
    const bool ok = CBKMPIDevice::InitMemory(ioBoundary);
    if (ok) {
        std::fill(GetMemory(), GetMemory() + GetMemorySize(), 0);
    }
    return ok;
}

void CFDDStd326::OnRomLoaded(uint32_t bytes, unsigned bank) {
    // A 4 KB ROM answers only 0160000-0167777.
    if (bank == kRomBank && bytes <= 4096) {
        m_nIOBoundary = 0170000;
    }
}

void CFDDStd326::MakeMemoryMap() {
    CBKMPIDevice::MakeMemoryMap();
    MemMapEntry e = GetMemMapEntry(kRomBank);
    e.readable = (m_nROMBankMask & (1u << kRomBank)) != 0;
    e.timing = kRegisterWait;
    SetMemMapEntry(kRomBank, e);
}

void CFDDStd326Mem::MakeMemoryMap() {
    CFDDStd326::MakeMemoryMap();
    MemMapEntry e = GetMemMapEntry(1);
    e.readable = true;
    e.writable = true;
    e.timing = kRamWait;
    SetMemMapEntry(1, e);
}

std::unique_ptr<CFloppyDrive> CFDDStd326::MakeDrive() const {
    return std::unique_ptr<CFloppyDrive>(new (std::nothrow) CFloppyDrive(83, 2, 10, 2));
}

bool CFDDStd326::Configure() {
    if (!ConfigureMemory(0177600)) {
        return false;
    }
    for (int i = 0; i < DriveCount() && i < kDrives; ++i) {
        m_drives[i] = MakeDrive();
        if (!m_drives[i]) {
            ReportError(LoadStringW(IDS_OUT_OF_MEMORY));
            return false;
        }
    }
    return true;
}

bool CFDDStd326Mem::Configure() {
    if (!CFDDStd326::Configure()) {
        return false;
    }
    m_machine.AddMemoryRegion(L"EXTMEM", 0120000, 0x4000, GetMemory() + 020000);
    return true;
}

bool CFDDStd326::Reset(uint16_t) {
    // The controller's ROM (and RAM) replace the board's upper ROMs.
    m_machine.DisableBoardUpperRom();
    const bool ok = LoadRoms(0);
    if (m_nROMBankMask & (1u << kRomBank)) {
        DetectDriver();
    } else {
        SetDiskHook(0177777, 0177777);
    }
    ResetTickCounter();
    ResetState();
    return ok;
}

void CFDDStd326::DetectDriver() { DetectDiskDriver(0160372, 0161564); }

void CFDDStd253::DetectDriver() {
    if (!DetectDiskDriver(0160372, 0161564)) {
        DetectDiskDriver(0160422, 0161540);
    }
}

bool CFDDStd326::DetectDiskDriver(uint16_t signature, uint16_t returnAddress) {
    for (int i = 0; i < 10; ++i) {
        if (m_machine.PeekWord(uint16_t(signature + 2 * i)) != kDriverSignature[i]) {
            SetDiskHook(0177777, 0177777);
            return false;
        }
    }
    SetDiskHook(signature, returnAddress);
    return true;
}

void CFDDStd326::ClearRegisters() {
    m_state = 0;
    m_read = 0;
    m_buffer2 = 0;
    m_buffer2Full = false;
    m_buffer2Marker = false;
    m_write = 0;
    m_writeFull = false;
    m_writeMarker = false;
    m_writeMode = false;
    m_markerSearch = true;
    m_startArmed = false;
    m_crcActive = false;
    m_crc = 0xFFFF;
    m_crcMatch = false;
    m_syncCount = 0;
    m_fieldLeft = 0;
    m_sizeCode = 2;
    m_idField = false;
    m_markPhase = true;
    m_latched = 0;
    m_latchedValid = false;
    m_control = 0x260;
}

void CFDDStd326::ResetState() {
    for (auto& d : m_drives) {
        if (d) {
            d->FlushTrack();
        }
    }
    m_selected = -1;
    m_pDrive = nullptr;
    m_cylinder = 0;
    m_head = 0;
    ClearRegisters();
}

// ------------------------------------------------------------ drives ---

CFloppyDrive* CFDDStd326::GetDrive(int drive) {
    return drive >= 0 && drive < kDrives ? m_drives[drive].get() : nullptr;
}

bool CFDDStd326::HasDrive(int drive) { return GetDrive(drive & 3) != nullptr; }

bool CFDDStd326::IsAttached(int drive) {
    CFloppyDrive* d = GetDrive(drive & 3);
    return d && d->IsOpen();
}

bool CFDDStd326::IsReadOnly(int drive) {
    CFloppyDrive* d = GetDrive(drive & 3);
    return d && d->IsOpen() && d->IsReadOnly();
}

bool CFDDStd326::Attach(int drive, const std::wstring& path) {
    CFloppyDrive* d = GetDrive(drive & 3);
    if (!d || !d->AttachImage(path, m_machine.Settings().exclusiveOpenImageFiles)) {
        return false;
    }
    m_cylinder = 0;
    m_head = 0;
    const int selected = m_selected;
    CFloppyDrive* const selectedDrive = m_pDrive;
    ClearRegisters();
    m_state = d->IsReadOnly() ? (FDD_TR0 | FDD_WRP) : FDD_TR0;
    d->SeekTrack(0, 0);
    // The head is shared: a selected drive follows it to track 0 as well.
    m_selected = selected;
    m_pDrive = selectedDrive;
    if (m_pDrive) {
        m_pDrive->SeekTrack(0, 0);
    }
    return true;
}

void CFDDStd326::Detach(int drive) {
    if (CFloppyDrive* d = GetDrive(drive & 3)) {
        d->DetachImage();
    }
}

void CFDDStd326::DetachAll() {
    for (int i = 0; i < kDrives; ++i) {
        Detach(i);
    }
}

void CFDDStd326::AttachFromConfig() {
    for (int i = 0; i < kDrives; ++i) {
        const std::filesystem::path p = m_machine.Settings().GetDriveImage(i);
        const std::wstring w = PathToWide(p);
        if (w.empty() || IsEmptyMarker(w)) {
            Detach(i);
        } else {
            Attach(i, w);
        }
    }
}

// --------------------------------------------------------- registers ---

uint16_t CFDDStd326::ReadData() {
    m_state &= uint16_t(~FDD_TR);
    m_markerSearch = false;
    m_writeMode = false;
    m_writeFull = false;
    m_writeMarker = false;
    m_buffer2Full = false;
    m_buffer2Marker = false;
    return m_pDrive && m_pDrive->IsOpen() ? m_read : 0;
}

void CFDDStd326::WriteControl(uint16_t value) {
    m_control = uint16_t((m_control & 0xF800) | (value & 0x07FF));
    int drive = -1;
    for (int i = 0; i < 4; ++i) {
        if (value & (1u << i)) {
            drive = i;
            break;
        }
    }
    bool seek = false;
    if (drive != m_selected) {
        if (m_pDrive) {
            m_pDrive->FlushTrack();
        }
        m_selected = drive;
        m_pDrive = drive >= 0 ? m_drives[drive].get() : nullptr;
        seek = true;
    }
    if (m_pDrive) {
        const uint8_t head = (value & FDD_HEAD) ? 1 : 0;
        if (head != m_head) {
            m_head = head;
            seek = true;
        }
        if (value & FDD_STEP) {
            if (value & FDD_DIR) {
                if (m_cylinder < kLastCylinder) {
                    ++m_cylinder;
                    seek = true;
                }
            } else if (m_cylinder > 0) {
                --m_cylinder;
                seek = true;
            }
            m_state = m_cylinder == 0 ? uint16_t(m_state | FDD_TR0) : uint16_t(m_state & ~FDD_TR0);
        }
        if (seek) {
            m_pDrive->SeekTrack(m_cylinder, m_head);
        }
    }
    if (value & FDD_START) {
        m_startArmed = true;
    } else if (m_startArmed) {
        m_startArmed = false;
        m_writeMode = false;
        m_markerSearch = true;
        m_state &= uint16_t(~(FDD_TR | FDD_CRC));
        m_crcMatch = false;
    }
    if ((value & FDD_MARKER) && m_writeMode) {
        m_buffer2Marker = true;
        m_crcMatch = false;
        m_state &= uint16_t(~(FDD_TR | FDD_CRC));
    }
}

void CFDDStd326::WriteData(uint16_t value) {
    m_markerSearch = false;
    m_writeMode = true;
    if (!m_buffer2Full && !m_writeFull) {
        // Straight into the write register; a marker asked for goes with it.
        m_write = value;
        m_writeFull = true;
        m_writeMarker = m_buffer2Marker;
        m_buffer2Marker = false;
        m_state |= FDD_TR;
    } else if (m_writeFull && !m_buffer2Full) {
        m_buffer2 = value;
        m_buffer2Full = true;
        m_state &= uint16_t(~FDD_TR);
    } else if (m_buffer2Full && !m_writeFull) {
        m_write = m_buffer2;
        m_writeMarker = m_buffer2Marker;
        m_writeFull = true;
        m_buffer2 = value;
        m_buffer2Marker = false;
        m_state &= uint16_t(~FDD_TR);
    } else {
        m_buffer2 = value;
    }
}

// -------------------------------------------------------- word clock ---

void CFDDStd326::ResetParser() {
    m_crc = 0xFFFF;
    m_crcActive = true;
    m_fieldLeft = 0;
    m_sizeCode = 2;
    m_crcMatch = false;
    m_syncCount = 0;
    m_idField = false;
    m_markPhase = true;
}

void CFDDStd326::ParseByte(uint8_t b) {
    if (m_markPhase) {
        if (b == 0xA1) {
            ++m_syncCount;
            m_fieldLeft = 1;
        } else if (m_syncCount == 3) {
            m_syncCount = 0;
            if (b == 0xFE) {
                m_idField = true;
                m_fieldLeft = 5;
            } else if (b == 0xFB || b == 0xF8) {
                m_fieldLeft = (128 << m_sizeCode) + 1;
            } else {
                m_fieldLeft += 1;
            }
            m_markPhase = false;
        } else {
            m_markPhase = false;
        }
    }
    if (m_fieldLeft <= 0) {
        return;
    }
    if (m_idField && m_fieldLeft == 1) {
        m_sizeCode = b < 4 ? b : 2;
        m_idField = false;
    }
    m_crc = Crc16CcittByte(uint16_t(m_crc), b);
    if (--m_fieldLeft == 0) {
        m_crcMatch = uint16_t(m_crc) == m_read;
    }
}

void CFDDStd326::Periodic() {
    if (!(m_control & FDD_MOTOR)) {
        return;
    }
    for (auto& d : m_drives) {
        if (d) {
            d->Advance(2);
        }
    }
    CFloppyDrive* d = m_pDrive;
    if (!d || !d->IsOpen()) {
        return;
    }
    const uint32_t pos = d->GetPosition() & ~1u;
    m_state = pos < 32 ? uint16_t(m_state | FDD_IND) : uint16_t(m_state & ~FDD_IND);
    uint8_t* raw = d->RawTrack();
    if (m_writeMode) {
        if (!m_writeFull) {
            return;
        }
        raw[pos] = uint8_t(m_write);
        raw[pos + 1] = uint8_t(m_write >> 8);
        d->SetModified();
        m_writeFull = false;
        if (m_writeMarker) {
            d->MarkFlags()[pos / 2] = 1;
            m_writeMarker = false;
            ResetParser();  // the CRC starts over at the sync bytes
        } else {
            d->MarkFlags()[pos / 2] = 0;
        }
        if (m_crcActive) {
            m_crc = Crc16CcittByte(uint16_t(m_crc), uint8_t(m_write));
            m_crc = Crc16CcittByte(uint16_t(m_crc), uint8_t(m_write >> 8));
        }
        if (m_buffer2Full) {
            m_write = m_buffer2;
            m_writeMarker = m_buffer2Marker;
            m_writeFull = true;
            m_buffer2Full = false;
            m_buffer2Marker = false;
            m_state |= FDD_TR;
        } else if (m_crcActive) {
            // The controller appends the CRC, high byte first on the track.
            const uint16_t c = uint16_t(m_crc);
            m_write = uint16_t((c >> 8) | ((c & 0xFF) << 8));
            m_writeFull = true;
            m_crcActive = false;
            m_state |= FDD_CRC;
        }
        return;
    }
    m_read = uint16_t(raw[pos] << 8 | raw[pos + 1]);
    if (m_crcActive && m_latchedValid) {
        ParseByte(uint8_t(m_latched >> 8));
        ParseByte(uint8_t(m_latched));
    }
    if (m_state & FDD_TR) {
        // The CPU has not taken the previous word: the field is over.
        if (m_crcActive) {
            m_crcActive = false;
            if (m_crcMatch) {
                m_state |= FDD_CRC;
            }
        }
        return;
    }
    m_latched = m_read;
    m_latchedValid = true;
    if (m_markerSearch) {
        if (d->MarkFlags()[pos / 2]) {
            m_markerSearch = false;
            m_state |= FDD_TR;
            ResetParser();
        }
    } else {
        m_state |= FDD_TR;
    }
}

int64_t CFDDStd326::QuietWords(int64_t n) const {
    const CFloppyDrive* d = m_pDrive;
    if (n <= 0 || !d || !d->IsOpen()) {
        return n;  // the drives turn, nothing is read
    }
    if (m_writeMode) {
        return m_writeFull ? 0 : n;  // the index bit only
    }
    if (m_crcActive) {
        return 0;  // every word goes through the CRC or ends the field
    }
    if (m_state & FDD_TR) {
        return n;  // the word under the head, the index bit
    }
    if (!m_markerSearch) {
        return 0;  // the next word is handed to the CPU
    }
    // A marker search: every word before the next marker only passes
    // through the data register. Within one revolution every marker has
    // passed under the head.
    const uint8_t* marks = d->MarkFlags();
    const uint32_t len = d->GetRawLength();
    uint32_t pos = d->GetPosition() & ~1u;
    const int64_t scan = std::min<int64_t>(n, len / 2);
    for (int64_t j = 0; j < scan; ++j) {
        pos += 2;
        if (pos >= len) {
            pos -= len;
        }
        if (marks[pos / 2]) {
            return j;
        }
    }
    return n;
}

void CFDDStd326::RunWords(int64_t n) {
    while (n > 0) {
        if (!(m_control & FDD_MOTOR)) {
            return;  // nothing turns
        }
        // The quiet words before the last one only turn the disks: the last
        // word leaves the registers as it would after all of them.
        if (const int64_t quiet = QuietWords(n - 1); quiet > 0) {
            for (auto& drive : m_drives) {
                if (drive) {
                    drive->Turn(2 * uint64_t(quiet));
                }
            }
            n -= quiet;
        }
        Periodic();
        --n;
    }
}

// ------------------------------------------------------- bus accesses ---

// The ROM window is served from the map up to the two registers; the ROM
// words above them (up to the I/O boundary) and the registers are asked.
PageRole CFDDStd326::GetPageRole(unsigned page) const { return page == 7 ? PageRole::Mapped : PageRole::Silent; }

MemMapEntry CFDDStd326::GetPageEntry(unsigned page) const {
    if (page != 7) {
        return MemMapEntry{};
    }
    // The ROM bank's entry decides whether the ROM answers and its wait;
    // the window reads the ROM bank whatever offset a state file gave it,
    // and never takes a write.
    const MemMapEntry& rom = GetMemMapEntry(kRomBank);
    return MemMapEntry{rom.readable, false, kRomBank, kRomBank * 020000u, rom.timing};
}

uint32_t CFDDStd326::GetPageMapLimit(unsigned) const { return std::min<uint32_t>(m_nIOBoundary, REG_STATE); }

bool CFDDStd326::MayAnswerRead(uint16_t addr) {
    if (RomWindow(addr)) {
        return GetMemMapEntry(kRomBank).readable;
    }
    const uint16_t reg = addr & 0177776;
    return reg == REG_STATE || reg == REG_DATA;
}

// The registers first: a driver polls the state register word after word.
// A byte is the half of the word this controller reads there (its own
// read, not a derived controller's).
bool CFDDStd326::Read(uint16_t addr, uint16_t& value, int& wait, unsigned flags) {
    const bool debug = (flags & IOF_DEBUG) != 0;
    uint16_t w = 0;
    switch (addr & 0177776) {
    case REG_STATE:
        w = debug ? PeekState() : ReadState();
        wait = kRegisterWait;
        break;
    case REG_DATA:
        w = debug ? (m_pDrive && m_pDrive->IsOpen() ? m_read : 0) : ReadData();
        wait = kRegisterWait;
        break;
    default: {
        // The ROM has no side effects: the debugger reads it as the CPU does.
        value = 0;
        wait = 0;
        if (!RomWindow(addr)) {
            return false;
        }
        const MemMapEntry& e = GetMemMapEntry(kRomBank);
        if (!e.readable) {
            return false;
        }
        w = memaccess::LoadWord(GetMemory() + (addr & 077776));
        wait = e.timing;
        break;
    }
    }
    value = (flags & IOF_BYTE) ? uint8_t((addr & 1) ? w >> 8 : w) : w;
    return true;
}

// The debugger patches the ROM image; its writes to the registers act as
// the CPU's. A byte write to the high half of a register is answered and
// ignored.
bool CFDDStd326::Write(uint16_t addr, uint16_t value, int& wait, unsigned flags) {
    if ((flags & IOF_DEBUG) && RomWindow(addr)) {
        if (flags & IOF_BYTE) {
            memaccess::StoreByte(GetMemory() + (addr & 077777), uint8_t(value));
        } else {
            memaccess::StoreWord(GetMemory() + (addr & 077776), value);
        }
        wait = GetMemMapEntry(kRomBank).timing;
        return true;
    }
    const uint16_t reg = addr & 0177776;
    if (reg != REG_STATE && reg != REG_DATA) {
        wait = 0;
        return false;
    }
    wait = kRegisterWait;
    if ((flags & IOF_BYTE) && (addr & 1)) {
        return true;
    }
    if (reg == REG_STATE) {
        WriteControl(value);
    } else {
        WriteData(value);
    }
    return true;
}

// ------------------------------------------------ the debugger's view ---

void CFDDStd326::PublishRegisters(CRegisterTable& table) {
    using S = RegisterSide;
    // What a read shows last (the latched state, the word under the head)
    // and what was written last; a write goes the debugger's way, which for
    // the registers is the processor's.
    auto write = [this](uint16_t addr) {
        return [this, addr](uint16_t v) {
            int wait = 0;
            Write(addr, v, wait, IOF_DEBUG);
        };
    };
    RegisterRow& state = table.Add(L"177130", REG_STATE, S::Read, [this] { return GetStateRegister(); });
    state.bits = {"TR0", "RDY", "WRP", nullptr, nullptr, nullptr, nullptr, "TR", nullptr, nullptr, nullptr, nullptr,
                  nullptr, nullptr, "CRC", "IND"};
    RegisterRow& control =
        table.Add(L"177130", REG_STATE, S::Write, [this] { return GetControlRegister(); }, write(REG_STATE));
    control.bits = {"DS0", "DS1", "DS2", "DS3", "MOTOR", "HEAD", "DIR", "STEP", "START", "MARKER"};
    table.Add(L"177132", REG_DATA, S::Read, [this] { return GetReadRegister(); });
    table.Add(L"177132", REG_DATA, S::Write, [this] { return GetWriteRegister(); }, write(REG_DATA));
}

// ------------------------------------------- the 16 KB RAM variant ---

PageRole CFDDStd326Mem::GetPageRole(unsigned page) const {
    return page >= 5 ? PageRole::Mapped : PageRole::Silent;
}

MemMapEntry CFDDStd326Mem::GetPageEntry(unsigned page) const {
    if (page == 5 || page == 6) {
        // The RAM answers 0120000-0157777 from its own 16 KB, whatever the map.
        return MemMapEntry{true, true, page - 4, (page - 4) * 020000u, kRamWait};
    }
    return CFDDStd326::GetPageEntry(page);
}

// The RAM takes the debugger's accesses as the CPU's.
bool CFDDStd326Mem::Read(uint16_t addr, uint16_t& value, int& wait, unsigned flags) {
    if (InRam(addr)) {
        value = (flags & IOF_BYTE) ? memaccess::LoadByte(GetMemory() + (addr & 077777))
                                   : memaccess::LoadWord(GetMemory() + (addr & 077776));
        wait = kRamWait;
        return true;
    }
    return CFDDStd326::Read(addr, value, wait, flags);
}

bool CFDDStd326Mem::Write(uint16_t addr, uint16_t value, int& wait, unsigned flags) {
    if (InRam(addr)) {
        if (flags & IOF_BYTE) {
            memaccess::StoreByte(GetMemory() + (addr & 077777), uint8_t(value));
        } else {
            memaccess::StoreWord(GetMemory() + (addr & 077776), value);
        }
        wait = kRamWait;
        return true;
    }
    return CFDDStd326::Write(addr, value, wait, flags);
}

// ------------------------------------------------------ registration ---

namespace {
std::unique_ptr<CBKMPIDevice> Make326(CDeviceContext& machine) { return std::make_unique<CFDDStd326>(machine); }
std::unique_ptr<CBKMPIDevice> Make253(CDeviceContext& machine) { return std::make_unique<CFDDStd253>(machine); }
std::unique_ptr<CBKMPIDevice> Make326Mem(CDeviceContext& machine) { return std::make_unique<CFDDStd326Mem>(machine); }
}  // namespace

void RegisterFloppyControllers() {
    RegisterDeviceCreator(MPI_FDD_STD326, &Make326);
    RegisterDeviceCreator(MPI_FDD_STD253, &Make253);
    RegisterDeviceCreator(MPI_FDD_STD326MEM, &Make326Mem);
    RegisterPagedControllers();
    RegisterSamaraController();
    RegisterOptokController();
}
