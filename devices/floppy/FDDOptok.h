#pragma once
// The OPTOK floppy controller of the BK-0010-01: an 8 KB ROM at
// 0120000-0137777, a WD1793-type command engine on an inverted bus and two
// drives of 9 sectors a track.
//
//   0177620  data register       (read clears the data request)
//   0177622  sector register
//   0177624  track register
//   0177626  status (read) / command (write)
//   0177630  control (write, not inverted; reads 0xFF):
//            bit 15  0: the OPTOK ROM at 0120000 and the board's ROM off
//            bit 10  0: drive 0; with 1, bit 13 0: drive 1, 1: none
//            bit 11  the side: 1 = head 0, 0 = head 1
//
// The engine runs a command as a queue of micro-steps; each step pays for
// the time it takes out of a budget the emulation loop tops up by one byte
// time (32000 units) at every byte that passes under the head.
//
// Threads: the emulation thread makes every access and runs the engine;
// the debugger's pane reads the register fields for display.
#include <cstdint>

#include "devices/floppy/FDDStd.h"

class CFDDOptok final : public CFDDStd326 {
public:
    // Status bits (type I meaning / type II and III meaning).
    enum : uint8_t {
        ST_BUSY = 0x01,
        ST_INDEX = 0x02,      // DATA REQUEST
        ST_TRACK0 = 0x04,     // LOST DATA
        ST_CRC = 0x08,
        ST_SEEK = 0x10,       // RECORD NOT FOUND
        ST_HEAD = 0x20,       // RECORD TYPE
        ST_PROTECT = 0x40,
        ST_NOT_READY = 0x80,
    };

    explicit CFDDOptok(CDeviceContext& machine);
    ~CFDDOptok() override;

    // --- device operations ---
    bool Configure() override;
    MPIDeviceID GetDeviceID() const override { return MPI_FDD_OPTOK; }
    bool Reset(uint16_t startAddress) override;
    void ResetState() override;
    bool Read(uint16_t addr, uint16_t& value, int& wait, unsigned flags) override;
    bool Write(uint16_t addr, uint16_t value, int& wait, unsigned flags) override;
    // Registers of their own beside the standard two: always asked.
    bool MayAnswerRead(uint16_t) override { return true; }
    bool WriteTouchesClocks(uint16_t, uint16_t, bool) const override { return true; }
    PageRole GetPageRole(unsigned page) const override;
    // Its own registers (not the standard two), as the controller holds
    // them: the bus carries their complement.
    void PublishRegisters(CRegisterTable& table) override;

    // --- controller operations ---
    bool IsEngineOn() const override { return m_motor; }
    // The host performs the OPTOK ROM driver's sector transfer (parameter
    // area at R4, data stored complemented as the controller's bus has it).
    bool EmulateFDDIO() override;
    // One byte time of the engine.
    void Periodic() override;
    // Byte by byte: the standard controller's quiet words are not this
    // engine's.
    void RunWords(int64_t n) override { CFloppyLink::RunWords(n); }
    // The command queue's clock keeps step with the CPU.
    bool WordClockBehind() const override { return false; }

    // --- registers, for the debugger's pane and the tests ---
    uint8_t GetStatus() const;
    uint16_t GetControl() const { return m_ctl; }
    uint8_t GetDataRegister() const { return m_data; }
    uint8_t GetSectorRegister() const { return m_sector; }
    uint8_t GetTrackRegister() const { return m_cylinder; }
    uint8_t GetCommandRegister() const { return m_cmdReg; }
    bool IsIdle() const { return m_idle; }
    bool IsDataRequest() const { return m_drq; }

protected:
    const RomEntry& RomTableEntry() const override;
    int DriveCount() const override { return 2; }
    std::unique_ptr<CFloppyDrive> MakeDrive() const override;

private:
    using Step = void (CFDDOptok::*)();
    static constexpr int kMaxSteps = 16;

    CFloppyVG93* Drive() const;
    bool DriveOpen() const;
    uint8_t ComputeStatus() const;
    bool RomWindowRead(uint16_t addr, uint16_t& value, int& wait) const;
    // The registers as the CPU reads them, and as the debugger does.
    bool ReadRegisters(uint16_t addr, uint16_t& value, int& wait);
    bool PeekRegisters(uint16_t addr, uint16_t& value, int& wait) const;
    void WriteControlRegister(uint16_t value);
    void WriteCommand(uint8_t c);
    void BuildCommand(uint8_t c);
    void Push(Step s) {
        if (m_queueLength < kMaxSteps) m_queue[m_queueLength++] = s;
    }
    void PushEnd();
    void JumpToEnd() { m_stepIndex = m_endIndex; }
    void Finish();
    void SetError(uint8_t bit) { m_state = uint16_t(m_state | bit); }
    int StepTime() const;
    // One byte under the head; true at an index pulse.
    bool ByteStep();
    // The head is on the first byte of an ID field.
    bool AtIdStart() const;
    // Reads the ID field under the head into the ID bytes and the read CRC.
    void ReadId();
    void StepDrive(int direction);

    // Micro-steps.
    void StepEnd1();
    void StepEnd2();
    void StepVerify();
    void StepVerifySearch();
    void StepRestoreSetup();
    void StepDelay();
    void StepRestore();
    void StepSeekSetup();
    void StepSeek();
    void StepOnce();
    void StepType2Setup();
    void StepWriteProtect();
    void StepFindSector();
    void StepFindMark();
    void StepReadData();
    void StepReadCrc();
    void StepWriteData();
    void StepWriteCrc();
    void StepReadAddress();
    void StepReadAddressData();
    void StepWaitIndex();
    void StepReadTrackData();
    void StepWriteTrackData();

    uint16_t m_ctl = 0xFFFF;
    uint8_t m_data = 0;
    uint8_t m_cmd = 0;
    uint8_t m_cmdReg = 0;
    uint8_t m_sector = 0;
    int32_t m_byteTime = 32000;
    uint16_t m_crc = 0;
    uint16_t m_readCrc = 0;
    uint8_t m_id[4] = {};
    uint8_t m_mark = 0;
    int32_t m_cmdType = 0;
    int32_t m_counter = 0;
    int32_t m_budget = -1;
    Step m_queue[kMaxSteps] = {};
    int m_queueLength = 0;
    int m_stepIndex = 0;
    int m_endIndex = 0;
    int m_findIndex = 0;
    int32_t m_stepDir = 0;
    bool m_drq = false;
    bool m_idle = false;
    bool m_motor = false;
};

void RegisterOptokController();
