/*
 * Emulates a disk controller whose registers the CPU reaches through Read and Write and whose
 * commands run as a queue of member-function steps. A command write makes BuildCommand fill the
 * queue; each call of Periodic then takes one byte time from m_budget and runs steps until they
 * have paid it back. The data steps and the CPU meet in m_data and m_drq: a step raises the
 * request and goes on only when the CPU's register access has cleared it. Errors gather in
 * m_state, which ComputeStatus merges with the live state of the drive. An end sequence closes
 * each queue, sets m_idle and later stops the motor.
 */
#include "devices/floppy/FDDOptok.h"

#include <new>

#include "base/StringTable.h"
#include "core/DeviceContext.h"
#include "core/RegisterTable.h"
#include "core/DeviceFactory.h"
#include "core/MemoryAccess.h"
#include "devices/floppy/Crc16.h"

namespace {
constexpr unsigned kRomBank = 3;
constexpr int kWait = 4;
// CRC-CCITT after the three A1 sync bytes, starting from 0xFFFF. Field checks begin here and then
// take in the mark, so the sync bytes need not be read back from the track.
constexpr uint16_t kCrcA1A1A1 = 0xCDB4;
constexpr int32_t kSettle = 15000;
constexpr int32_t kStepTimes[4] = {6000, 12000, 20000, 30000};
constexpr int kMaxStepsPerClock = 256;
}  // namespace

// The OPTOK's words come twice as fast: 31250 a second.
CFDDOptok::CFDDOptok(CDeviceContext& machine) : CFDDStd326(machine, 1) {}
CFDDOptok::~CFDDOptok() = default;

const CFDDStd326::RomEntry& CFDDOptok::RomTableEntry() const {
    static const RomEntry e{IDS_KEY_BK10_OPTOK, kRomBank};
    return e;
}

std::unique_ptr<CFloppyDrive> CFDDOptok::MakeDrive() const {
    return std::unique_ptr<CFloppyDrive>(new (std::nothrow) CFloppyVG93());
}

bool CFDDOptok::Configure() {
    const bool ok = CFDDStd326::Configure();
    m_nIOBoundary = 0177620;
    m_byteTime = 32000;
    return ok;
}

// The ROM is loaded before the hook is chosen, because bit 3 of m_nROMBankMask tells whether bank
// 3 holds an image. Both hook addresses lie inside the ROM window, so without the ROM 0177777 is
// set in their place.
bool CFDDOptok::Reset(uint16_t) {
    const bool ok = LoadRoms(0);
    m_nIOBoundary = 0177620;
    if (m_nROMBankMask & (1u << kRomBank)) {
        SetDiskHook(0126260, 0126346);
    } else {
        SetDiskHook(0177777, 0177777);
    }
    ResetTickCounter();
    ResetState();
    return ok;
}

void CFDDOptok::ResetState() {
    CFDDStd326::ResetState();
    m_ctl = 0xFFFF;
    m_machine.SetBoardUpperRom(false);
    m_cylinder = 0;
    m_sector = 0;
    m_data = 0;
    m_state = 0;
    // False with an empty queue still counts as busy: WriteCommand drops ordinary commands until a
    // force interrupt queues the end sequence and StepEnd1 sets the flag.
    m_idle = false;
    m_drq = false;
    m_head = 0;
    m_queueLength = 0;
    m_counter = 0;
    m_budget = -1;
    m_stepIndex = 0;
    m_cmdType = 0;
}

PageRole CFDDOptok::GetPageRole(unsigned page) const {
    // Pages are 8 KB: page 5 starts at 5 * 020000 = 0120000, the ROM window, and page 7, from
    // 0160000, holds the registers.
    return page == 5 || page == 7 ? PageRole::Custom : PageRole::Silent;
}

// ------------------------------------------------------------ status ---

CFloppyVG93* CFDDOptok::Drive() const { return static_cast<CFloppyVG93*>(m_pDrive); }

bool CFDDOptok::DriveOpen() const { return m_pDrive && m_pDrive->IsOpen(); }

uint8_t CFDDOptok::ComputeStatus() const {
    uint8_t s = uint8_t(m_state & 0x7E);
    if (!m_idle) s |= ST_BUSY;
    if (!DriveOpen()) s |= ST_NOT_READY;
    if (m_cmdType == 0) {
        s &= uint8_t(~(ST_INDEX | ST_TRACK0 | ST_HEAD | ST_PROTECT));
        if (m_pDrive && m_pDrive->IsReadOnly()) s |= ST_PROTECT;
        if (m_motor) s |= ST_HEAD;
        if (m_pDrive && m_pDrive->GetCylinder() <= 0) s |= ST_TRACK0;
        if (DriveOpen() && m_motor && m_pDrive->GetPosition() < 32) s |= ST_INDEX;
    } else {
        s = m_drq ? uint8_t(s | ST_INDEX) : uint8_t(s & ~ST_INDEX);
    }
    return s;
}

uint8_t CFDDOptok::GetStatus() const { return ComputeStatus(); }

// --------------------------------------------------------- registers ---

void CFDDOptok::WriteControlRegister(uint16_t v) {
    m_ctl = v;
    m_machine.SetBoardUpperRom((v & 0x8000) == 0);
    // The drive changes without a flush and without moving its head.
    int drive = -1;
    if (!(v & 0x0400)) {
        drive = 0;
    } else if (!(v & 0x2000)) {
        drive = 1;
    }
    // With no drive chosen m_pDrive is null. Periodic then jumps to the end sequence, which is why
    // the transfer steps may use Drive() without testing it.
    m_selected = drive;
    m_pDrive = drive >= 0 ? m_drives[drive].get() : nullptr;
    m_head = (v & 0x0800) ? 0 : 1;
}

void CFDDOptok::WriteCommand(uint8_t c) {
    // Keeps even a command that is then dropped; m_cmd changes only on acceptance, since the
    // running steps still test its bits.
    m_cmdReg = c;
    if ((c & 0xF0) == 0xD0) {
        // Force interrupt: whatever runs stops; the queue starts over at the
        // end sequence.
        m_budget = 0;
        m_queueLength = 0;
        PushEnd();
        m_stepIndex = 0;
        return;
    }
    // StepEnd1 sets m_idle before the motor runs on, so a command may arrive while StepEnd2 is
    // still queued; BuildCommand then replaces the queue and m_motor stays set.
    if (!m_idle) {
        return;
    }
    m_cmd = c;
    BuildCommand(c);
    m_stepIndex = 0;
    m_budget = 0;
    m_idle = false;
    m_state = 0;
}

void CFDDOptok::PushEnd() {
    m_endIndex = m_queueLength;
    Push(&CFDDOptok::StepEnd1);
    Push(&CFDDOptok::StepEnd2);
}

// The longest queue, a sector write, takes six steps plus two for the end, within the 16 slots;
// Push drops anything beyond them without notice. A code that matches no branch, such as 0x81,
// gets the end sequence alone.
void CFDDOptok::BuildCommand(uint8_t c) {
    m_queueLength = 0;
    if ((c & 0xF0) == 0x00) {  // restore
        Push(&CFDDOptok::StepRestoreSetup);
        Push(&CFDDOptok::StepDelay);
        Push(&CFDDOptok::StepRestore);
        Push(&CFDDOptok::StepVerify);
        Push(&CFDDOptok::StepVerifySearch);
    } else if ((c & 0xF0) == 0x10) {  // seek
        Push(&CFDDOptok::StepSeekSetup);
        Push(&CFDDOptok::StepDelay);
        Push(&CFDDOptok::StepSeek);
        Push(&CFDDOptok::StepVerify);
        Push(&CFDDOptok::StepVerifySearch);
    } else if ((c & 0xE0) == 0x20 || (c & 0xE0) == 0x40 || (c & 0xE0) == 0x60) {  // step, in, out
        Push(&CFDDOptok::StepSeekSetup);
        Push(&CFDDOptok::StepOnce);
        Push(&CFDDOptok::StepVerify);
        Push(&CFDDOptok::StepVerifySearch);
    } else if ((c & 0xE1) == 0x80) {  // read sector
        Push(&CFDDOptok::StepType2Setup);
        m_findIndex = m_queueLength;
        Push(&CFDDOptok::StepFindSector);
        Push(&CFDDOptok::StepFindMark);
        Push(&CFDDOptok::StepReadData);
        Push(&CFDDOptok::StepReadCrc);
    } else if ((c & 0xE0) == 0xA0) {  // write sector
        Push(&CFDDOptok::StepType2Setup);
        Push(&CFDDOptok::StepWriteProtect);
        m_findIndex = m_queueLength;
        Push(&CFDDOptok::StepFindSector);
        Push(&CFDDOptok::StepFindMark);
        Push(&CFDDOptok::StepWriteData);
        Push(&CFDDOptok::StepWriteCrc);
    } else if ((c & 0xFB) == 0xC0) {  // read address
        Push(&CFDDOptok::StepType2Setup);
        Push(&CFDDOptok::StepReadAddress);
        Push(&CFDDOptok::StepReadAddressData);
    } else if ((c & 0xFB) == 0xE0) {  // read track
        Push(&CFDDOptok::StepType2Setup);
        Push(&CFDDOptok::StepWaitIndex);
        Push(&CFDDOptok::StepReadTrackData);
    } else if ((c & 0xFB) == 0xF0) {  // write track
        Push(&CFDDOptok::StepType2Setup);
        Push(&CFDDOptok::StepWriteProtect);
        Push(&CFDDOptok::StepWaitIndex);
        Push(&CFDDOptok::StepWriteTrackData);
    }
    PushEnd();
}

bool CFDDOptok::RomWindowRead(uint16_t addr, uint16_t& value, int& wait) const {
    const bool rom = GetMemMapEntry(kRomBank).readable;
    uint32_t off;
    if (addr >= 0177600 && addr < 0177620) {
        off = addr & 017776;
    } else if (addr >= 0120000 && addr < 0140000 && !(m_ctl & 0x8000)) {
        // While a data request is up, bit 12 of the address is ignored and the upper 4 KB of the
        // window repeats the lower: 0130010 reads offset 010 instead of 010010.
        off = addr & (m_drq ? 07776 : 017776);
    } else {
        return false;
    }
    value = rom ? memaccess::LoadWord(GetMemory() + kRomBank * 8192 + off) : 0;
    wait = kWait;
    return true;
}

bool CFDDOptok::ReadRegisters(uint16_t addr, uint16_t& value, int& wait) {
    value = 0;
    wait = 0;
    if (RomWindowRead(addr, value, wait)) {
        return true;
    }
    switch (addr & 0177776) {
    case 0177620:
        m_drq = false;
        value = uint8_t(~m_data);
        break;
    case 0177622: value = uint8_t(~m_sector); break;
    case 0177624: value = uint8_t(~m_cylinder); break;
    case 0177626: {
        const uint8_t s = ComputeStatus();
        m_state = uint16_t((m_state & 0xFF00) | s);
        value = uint8_t(~s);
        break;
    }
    case 0177630: value = 0xFF; break;
    default: return false;
    }
    wait = kWait;
    return true;
}

// Changes no state, so looking at the data register does not clear m_drq. The control register,
// which the CPU reads as 0xFF, shows its real value here.
bool CFDDOptok::PeekRegisters(uint16_t addr, uint16_t& value, int& wait) const {
    value = 0;
    wait = 0;
    if (RomWindowRead(addr, value, wait)) {
        return true;
    }
    switch (addr & 0177776) {
    case 0177620: value = uint16_t(~m_data); break;
    case 0177622: value = uint16_t(~m_sector); break;
    case 0177624: value = uint16_t(~uint16_t(m_cylinder)); break;
    case 0177626: value = uint16_t(~uint16_t(m_state & 0xFF)); break;
    case 0177630: value = m_ctl; break;
    default: return false;
    }
    wait = kWait;
    return true;
}

// A byte is the half of its own word read.
bool CFDDOptok::Read(uint16_t addr, uint16_t& value, int& wait, unsigned flags) {
    uint16_t w = 0;
    const bool ok = (flags & IOF_DEBUG) ? PeekRegisters(addr, w, wait) : ReadRegisters(addr, w, wait);
    value = (flags & IOF_BYTE) ? (ok ? uint8_t((addr & 1) ? w >> 8 : w) : 0) : w;
    return ok;
}

// The registers hold the complement of what the bus carries. The debugger
// patches the standard ROM window's image as on the standard controller;
// its other writes act as the CPU's.
bool CFDDOptok::Write(uint16_t addr, uint16_t value, int& wait, unsigned flags) {
    if ((flags & IOF_DEBUG) && RomWindow(addr)) {
        return CFDDStd326::Write(addr, value, wait, flags);
    }
    if (flags & IOF_BYTE) {
        value = (addr & 1) ? uint16_t(uint8_t(value) << 8) : uint8_t(value);
    }
    wait = 0;
    const uint8_t inv = uint8_t(~value);
    switch (addr & 0177776) {
    case 0177620:
        m_data = inv;
        m_drq = false;
        break;
    case 0177622: m_sector = inv; break;
    case 0177624: m_cylinder = inv; break;
    case 0177626: WriteCommand(inv); break;
    case 0177630: WriteControlRegister(value); break;
    default: return false;
    }
    wait = kWait;
    return true;
}

// ------------------------------------------------ the debugger's view ---

void CFDDOptok::PublishRegisters(CRegisterTable& table) {
    using S = RegisterSide;
    // The data, sector and track registers take an edit as the processor's
    // write of its complement would set them.
    auto write = [this](uint16_t addr) {
        // An edit of 0x41 goes out as 0xFFBE, and Write turns its low byte back into 0x41. Since
        // it takes the CPU's path, editing the data register also drops m_drq.
        return [this, addr](uint16_t v) {
            int wait = 0;
            Write(addr, uint16_t(~v), wait, IOF_DEBUG);
        };
    };
    auto byteRow = [&table](const wchar_t* name, uint16_t addr, S side, std::function<uint16_t()> get,
                            std::function<void(uint16_t)> set = {}) -> RegisterRow& {
        RegisterRow& r = table.Add(name, addr, side, std::move(get), std::move(set));
        r.width = 8;
        return r;
    };
    byteRow(L"177620 RW Данные", 0177620, S::ReadWrite, [this] { return GetDataRegister(); }, write(0177620));
    byteRow(L"177622 RW Сектор", 0177622, S::ReadWrite, [this] { return GetSectorRegister(); }, write(0177622));
    byteRow(L"177624 RW Дорожка", 0177624, S::ReadWrite, [this] { return GetTrackRegister(); }, write(0177624));
    byteRow(L"177626 W Команда", 0177626, S::Write, [this] { return GetCommandRegister(); });
    RegisterRow& status = byteRow(L"177626 R Состояние", 0177626, S::Read, [this] { return GetStatus(); });
    status.bits = {"BUSY", "INDEX", "TRACK0", "CRC", "SEEK", "HEAD", "PROTECT", "NOTREADY"};
    table.Add(L"177630 W Управление", 0177630, S::Write, [this] { return GetControl(); });
}

// ------------------------------------------------------------ engine ---

void CFDDOptok::Periodic() {
    if (m_queueLength == 0) {
        return;
    }
    if (!m_pDrive) {
        // No drive selected: the command cannot run; it ends at once (the
        // status shows NOT READY) rather than staying busy for ever.
        if (m_stepIndex < m_endIndex) {
            m_stepIndex = m_endIndex;
        }
        m_budget = 0;
        // The budget is not consulted here: StepEnd1 finds no open drive and calls Finish, which
        // empties the queue and so stops the loop.
        for (int n = 0; m_queueLength > 0 && n < kMaxStepsPerClock; ++n) {
            (this->*m_queue[m_stepIndex])();
        }
        return;
    }
    m_budget -= m_byteTime;
    for (int n = 0; m_budget < 0 && m_queueLength > 0 && n < kMaxStepsPerClock; ++n) {
        if (m_stepIndex >= m_queueLength) {
            Finish();
            break;
        }
        (this->*m_queue[m_stepIndex])();
    }
}

void CFDDOptok::Finish() {
    m_queueLength = 0;
    m_stepIndex = 0;
}

int CFDDOptok::StepTime() const { return kStepTimes[m_cmd & 3]; }

bool CFDDOptok::ByteStep() {
    m_budget += m_byteTime;
    CFloppyVG93* d = Drive();
    return d && d->NextPosition();
}

bool CFDDOptok::AtIdStart() const {
    const CFloppyVG93* d = Drive();
    if (!d || !d->IsOpen() || d->GetFieldState() != CFloppyVG93::FIELD_ID) {
        return false;
    }
    const uint32_t p = d->GetPosition();
    // The track is a ring, so the byte before position 0 is the last one. Comparing with it tells
    // the first byte of the field from the later ones.
    const uint32_t prev = p == 0 ? d->GetRawLength() - 1 : p - 1;
    return d->FieldMap()[prev] != CFloppyVG93::FIELD_ID;
}

// Must be called with the head on the first ID byte. The mark has already gone by, so 0xFE is fed
// to the CRC by hand. The last two of the six bytes form the stored CRC, high byte first: 0x12 and
// 0x34 give 0x1234. The head is left just past them.
void CFDDOptok::ReadId() {
    CFloppyVG93* d = Drive();
    const uint8_t* raw = d->RawTrack();
    m_crc = Crc16CcittByte(kCrcA1A1A1, 0xFE);
    uint8_t b[6];
    for (uint8_t& x : b) {
        x = raw[d->GetPosition()];
        d->NextPosition();
    }
    for (int i = 0; i < 4; ++i) {
        m_id[i] = b[i];
        m_crc = Crc16CcittByte(m_crc, b[i]);
    }
    m_readCrc = uint16_t(b[4] << 8 | b[5]);
    m_budget += 6 * m_byteTime;
}

void CFDDOptok::StepDrive(int direction) {
    CFloppyVG93* d = Drive();
    if (!d) {
        return;
    }
    int c = d->GetCylinder() < 0 ? 0 : d->GetCylinder();
    c += direction;
    if (c < 0) c = 0;
    if (c >= d->GetCylinders()) c = d->GetCylinders() - 1;
    d->SeekTrack(c, m_head);
}

// The end sequence: idle at once, the motor on for 15 more revolutions.
void CFDDOptok::StepEnd1() {
    m_idle = true;
    if (m_motor && DriveOpen()) {
        m_counter = 15;
        ++m_stepIndex;
    } else {
        Finish();
    }
}

void CFDDOptok::StepEnd2() {
    if (ByteStep() && --m_counter < 1) {
        m_motor = false;
        Finish();
    }
}

// --- type I ---

void CFDDOptok::StepRestoreSetup() {
    m_cmdType = 0;
    m_cylinder = 255;
    // StepDelay takes m_byteTime off this in each pass: with 32000 it falls below zero on the 32nd
    // pass.
    m_counter = 1000000;
    if (m_cmd & 010) {
        m_budget += kSettle;
        m_motor = true;
    }
    ++m_stepIndex;
}

void CFDDOptok::StepDelay() {
    m_budget += m_byteTime;
    if (m_motor && Drive()) {
        Drive()->NextPosition();
    }
    m_counter -= m_byteTime;
    if (m_counter < 0) {
        ++m_stepIndex;
    }
}

// Makes one step outwards per pass, with the track register, preset to 255, counting the tries
// left. It stays on this step until the drive reaches cylinder 0 or the tries are spent; a drive
// still above 0 is then a seek error. The register ends at 0 either way.
void CFDDOptok::StepRestore() {
    CFloppyVG93* d = Drive();
    if (d && d->GetCylinder() > 0 && m_cylinder != 0) {
        m_budget += StepTime();
        --m_cylinder;
        StepDrive(-1);
        return;
    }
    if (!d || d->GetCylinder() > 0) {
        SetError(ST_SEEK);
    }
    m_cylinder = 0;
    ++m_stepIndex;
}

void CFDDOptok::StepSeekSetup() {
    m_cmdType = 0;
    m_counter = 1000000;
    // A plain step command matches neither test and so repeats the last direction.
    if ((m_cmd & 0xE0) == 0x40) m_stepDir = 1;
    if ((m_cmd & 0xE0) == 0x60) m_stepDir = 0;
    if (m_cmd & 010) {
        m_budget += kSettle;
        m_motor = true;
        if (Drive()) Drive()->SeekTrack(m_cylinder, m_head);
    }
    ++m_stepIndex;
}

// Counts by the registers, not by the drive: m_cylinder moves towards m_data by one in each pass
// and the head goes with it. From 10 to 12 takes two stepping passes, then a third that pays the
// step time once.
void CFDDOptok::StepSeek() {
    if (m_cylinder != m_data) {
        const int dir = m_data > m_cylinder ? 1 : -1;
        StepDrive(dir);
        m_cylinder = uint8_t(m_cylinder + dir);
        m_budget += m_byteTime;
        return;
    }
    m_budget += StepTime();
    ++m_stepIndex;
}

void CFDDOptok::StepOnce() {
    const int dir = m_stepDir ? 1 : -1;
    StepDrive(dir);
    m_budget += StepTime();
    if (m_cmd & 020) {
        m_cylinder = uint8_t(m_cylinder + dir);
    }
    ++m_stepIndex;
}

void CFDDOptok::StepVerify() {
    if ((m_cmd & 014) != 014) {
        JumpToEnd();
        return;
    }
    if (!DriveOpen()) {
        SetError(ST_SEEK);
        JumpToEnd();
        return;
    }
    m_counter = 9;
    ++m_stepIndex;
}

// Searches until an ID field with the wanted cylinder turns up or nine index pulses have gone by.
// Side and sector are not compared. A bad checksum on the matching field ends the search with a
// CRC error.
void CFDDOptok::StepVerifySearch() {
    if (ByteStep() && --m_counter < 1) {
        SetError(ST_SEEK);
        JumpToEnd();
        return;
    }
    if (AtIdStart()) {
        ReadId();
        if (m_id[0] == m_cylinder) {
            if (m_crc != m_readCrc) SetError(ST_CRC);
            JumpToEnd();
        }
    }
}

// --- type II and III ---

void CFDDOptok::StepType2Setup() {
    m_cmdType = 1;
    if (!DriveOpen()) {
        JumpToEnd();
        return;
    }
    Drive()->SeekTrack(m_cylinder, m_head);
    m_motor = true;
    if (m_cmd & 4) m_budget += kSettle;
    m_counter = 5;
    ++m_stepIndex;
}

void CFDDOptok::StepWriteProtect() {
    if (m_pDrive->IsReadOnly()) {
        SetError(ST_PROTECT);
        JumpToEnd();
        return;
    }
    // Asks for the first byte ahead of time, so that the CPU can supply it while the sector or the
    // index is sought.
    m_drq = true;
    ++m_stepIndex;
}

void CFDDOptok::StepFindSector() {
    if (ByteStep() && --m_counter < 1) {
        SetError(ST_SEEK);
        JumpToEnd();
        return;
    }
    if (!AtIdStart()) {
        return;
    }
    ReadId();
    // Bit 1 of the command turns the side check on and bit 3 gives the side: 0x8A accepts only
    // fields whose second byte is 1, while 0x88 takes either side.
    const bool side = !(m_cmd & 2) || m_id[1] == ((m_cmd >> 3) & 1);
    if (m_id[0] != m_cylinder || m_id[2] != m_sector || !side) {
        return;
    }
    if (m_crc != m_readCrc) {
        SetError(ST_CRC);
        JumpToEnd();
        return;
    }
    m_counter = 52;
    ++m_stepIndex;
}

void CFDDOptok::StepFindMark() {
    ByteStep();
    CFloppyVG93* d = Drive();
    const uint8_t f = d->GetFieldState();
    if (f == CFloppyVG93::FIELD_DATA || f == CFloppyVG93::FIELD_DELETED) {
        const uint32_t p = d->GetPosition();
        const uint32_t prev = p == 0 ? d->GetRawLength() - 1 : p - 1;
        m_budget = 0;
        if ((m_cmd & 0xE0) == 0xA0) {
            // The write puts its own mark where the old one was.
            m_mark = (m_cmd & 1) ? 0xF8 : 0xFB;
            // The field begins one byte after its mark, so the head steps back to overwrite the
            // mark and then returns to the first data byte.
            d->SetPosition(prev);
            d->RawTrack()[prev] = m_mark;
            d->SetModified();
            d->NextPosition();
        } else {
            m_mark = d->RawTrack()[prev];
            if (m_mark == 0xF8) SetError(ST_HEAD);
            m_drq = false;
            m_budget += m_byteTime;
        }
        m_crc = Crc16CcittByte(kCrcA1A1A1, m_mark);
        // The size code in the ID field gives the length: 2 means 128 << 2 = 512 bytes.
        m_counter = 128 << (m_id[3] & 3);
        ++m_stepIndex;
        return;
    }
    if (--m_counter < 1) {
        SetError(ST_SEEK);
        JumpToEnd();
    }
}

// Hands over one byte per pass. While the CPU has not taken the last one the head does not move,
// so no byte is skipped, but the lost data bit stays in m_state, which the next accepted command
// clears.
void CFDDOptok::StepReadData() {
    if (m_drq) {
        SetError(ST_TRACK0);  // LOST DATA: the transfer waits for the CPU
        m_budget = 0;
        return;
    }
    CFloppyVG93* d = Drive();
    m_data = d->RawTrack()[d->GetPosition()];
    m_crc = Crc16CcittByte(m_crc, m_data);
    d->NextPosition();
    m_drq = true;
    m_budget += m_byteTime;
    if (--m_counter <= 0) {
        m_budget += m_byteTime;
        ++m_stepIndex;
    }
}

void CFDDOptok::StepReadCrc() {
    CFloppyVG93* d = Drive();
    const uint8_t hi = d->RawTrack()[d->GetPosition()];
    d->NextPosition();
    const uint8_t lo = d->RawTrack()[d->GetPosition()];
    d->NextPosition();
    m_readCrc = uint16_t(hi << 8 | lo);
    m_budget += 2 * m_byteTime;
    if (m_crc != m_readCrc) {
        SetError(ST_CRC);
        JumpToEnd();
    } else if (m_cmd & 020) {
        // There is no sector count: unless something stops it sooner, the run ends when the next
        // number is not found within five index pulses, which sets ST_SEEK.
        ++m_sector;
        m_counter = 5;
        m_stepIndex = m_findIndex;
    } else {
        JumpToEnd();
    }
}

void CFDDOptok::StepWriteData() {
    if (m_drq) {
        SetError(ST_TRACK0);  // LOST DATA
        m_budget = 0;
        return;
    }
    CFloppyVG93* d = Drive();
    m_crc = Crc16CcittByte(m_crc, m_data);
    d->RawTrack()[d->GetPosition()] = m_data;
    d->SetModified();
    d->NextPosition();
    m_drq = true;
    m_budget += m_byteTime;
    if (--m_counter <= 0) {
        m_drq = false;
        ++m_stepIndex;
    }
}

void CFDDOptok::StepWriteCrc() {
    CFloppyVG93* d = Drive();
    d->RawTrack()[d->GetPosition()] = uint8_t(m_crc >> 8);
    d->NextPosition();
    d->RawTrack()[d->GetPosition()] = uint8_t(m_crc);
    d->NextPosition();
    d->SetModified();
    m_budget += 2 * m_byteTime;
    if (m_cmd & 020) {
        ++m_sector;
        m_counter = 5;
        m_drq = true;
        m_stepIndex = m_findIndex;
    } else {
        JumpToEnd();
    }
}

void CFDDOptok::StepReadAddress() {
    if (ByteStep() && --m_counter < 1) {
        SetError(ST_SEEK);
        JumpToEnd();
        return;
    }
    // Takes the first ID field that comes by, whatever it holds. The head stays on its first byte,
    // since StepReadAddressData passes the field to the CPU one byte at a time.
    if (AtIdStart()) {
        m_crc = Crc16CcittByte(kCrcA1A1A1, 0xFE);
        m_readCrc = 0;
        m_counter = 6;
        m_drq = false;
        ++m_stepIndex;
    }
}

void CFDDOptok::StepReadAddressData() {
    if (m_drq) {
        SetError(ST_TRACK0);
        m_budget = 0;
        return;
    }
    CFloppyVG93* d = Drive();
    m_data = d->RawTrack()[d->GetPosition()];
    // k runs from 0 to 5: bytes 0 to 3 go into m_id and the running CRC, 4 and 5 build the stored
    // one. Byte 0, the cylinder, also lands in the sector register.
    const int k = 6 - m_counter;
    if (k == 0) m_sector = m_data;
    if (k < 4) {
        m_id[k] = m_data;
        m_crc = Crc16CcittByte(m_crc, m_data);
    } else {
        m_readCrc = uint16_t(m_readCrc << 8 | m_data);
    }
    d->NextPosition();
    m_drq = true;
    m_budget += m_byteTime;
    if (--m_counter <= 0) {
        if (m_crc != m_readCrc) SetError(ST_CRC);
        JumpToEnd();
    }
}

// Both track commands start at an index pulse. A write keeps the request raised by
// StepWriteProtect and allows one more clock for its first byte; a read drops any old request so
// that StepReadTrackData can begin.
void CFDDOptok::StepWaitIndex() {
    if (ByteStep()) {
        if ((m_cmd & 0xF0) == 0xF0) {
            m_budget = m_byteTime;
        } else {
            m_drq = false;
        }
        ++m_stepIndex;
    }
}

void CFDDOptok::StepReadTrackData() {
    if (m_drq) {
        SetError(ST_TRACK0);
        m_budget = 0;
        return;
    }
    CFloppyVG93* d = Drive();
    // Stored complemented: the register read gives the track byte itself.
    m_data = uint8_t(~d->RawTrack()[d->GetPosition()]);
    m_drq = true;
    m_budget += m_byteTime;
    d->NextPosition();
    if (d->GetPosition() == 0) {
        JumpToEnd();
    }
}

void CFDDOptok::StepWriteTrackData() {
    if (m_drq) {
        SetError(ST_TRACK0);
        m_budget = 0;
        return;
    }
    CFloppyVG93* d = Drive();
    d->RawTrack()[d->GetPosition()] = m_data;
    d->SetModified();
    d->NextPosition();
    m_drq = true;
    m_budget += m_byteTime;
    if (d->GetPosition() == 0) {
        m_drq = false;
        // The new bytes may have moved the ID and data fields, so the map that AtIdStart and
        // StepFindMark search by is rebuilt.
        d->BuildFieldMap(true);
        JumpToEnd();
    }
}

namespace {
std::unique_ptr<CBKMPIDevice> MakeOptok(CDeviceContext& machine) { return std::make_unique<CFDDOptok>(machine); }
}  // namespace

void RegisterOptokController() { RegisterDeviceCreator(MPI_FDD_OPTOK, &MakeOptok); }
