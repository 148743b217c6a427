#pragma once
// The BK-0010-01 and BK-0010 motherboards: 32 KB of RAM at 0-077777, four
// ROM sockets at 0100000-0177577, and the registers of the I/O page:
//
//   0177660  keyboard status: bit 6 masks the keyboard interrupt, bit 7 = a
//            code is ready
//   0177662  keyboard data (read); the palette latch (written on the BK-0011
//            boards only)
//   0177664  scroll: bits 0-7 the vertical offset, bit 9 full screen
//   0177714  parallel port (AY pair, Covox, Menestrel, joystick, mouse)
//   0177716  system register: start address high byte, no-key bit 6, tape
//            input bit 5, write-flag bit 2 (read); speaker and tape output
//            bits 4-7 (write)
//
// CBK001001 is the base of every board class: the BK-0011 boards derive from
// it and override the board operations that have hardware behind them there.
//
// Threads: the emulation thread makes every bus access; the UI thread sets
// the keyboard fields, the no-key bit and the joystick bits while the machine
// runs. Those fields are atomics and every change of them is one atomic
// operation, so a key press and a program write never lose each other.
#include <atomic>
#include <cstdint>

#include "core/BKMPIDevice.h"

class CDeviceContext;
class CStateArchive;

class CBK001001 : public CBKMPIDevice {
public:
    explicit CBK001001(CDeviceContext& machine);
    ~CBK001001() override;

    // --- device operations ---
    bool LoadRoms(uint16_t startAddress) override;
    void MakeMemoryMap() override;
    bool Configure() override;
    MPIDeviceID GetDeviceID() const override { return MPI_BK001001; }
    bool Reset(uint16_t startAddress) override;
    void ResetState() override;
    bool ReadIO(uint16_t addr, uint16_t& value, unsigned flags) final;
    bool MayAnswerRead(uint16_t addr) override;
    bool WriteIO(uint16_t addr, uint16_t value, unsigned flags) override;
    // Page-map access below the I/O boundary; register access above it.
    bool Read(uint16_t addr, uint16_t& value, int& wait, unsigned flags) override;
    bool Write(uint16_t addr, uint16_t value, int& wait, unsigned flags) override;
    bool SaveRestoreSysRegs(uint32_t blockId, CMSFManager& msf) override;
    bool SaveRestoreMemory(uint32_t blockId, CMSFManager& msf) override;
    bool SaveRestoreMemoryMap(uint32_t blockId, CMSFManager& msf) override;
    PageRole GetPageRole(unsigned) const override { return PageRole::Mapped; }
    // The system registers of the debugger's pane: each register word of
    // the I/O page, the sides whose read and written values differ apart,
    // and the BK-0011 page register.
    void PublishRegisters(CRegisterTable& table) override;

    // --- board operations ---
    // Offers the instruction at pc to the ROM-routine shortcuts; true when
    // the host performed it.
    virtual bool OnInstructionHook(uint16_t pc);
    // The BK-0010 boards' hook without the virtual call: one comparison
    // for an address outside the monitor's tape routines, which hold both.
    static bool HookAddressBK10(uint16_t pc) {
        if (unsigned(pc - 0116256) > 0116641 - 0116256) [[likely]] {
            return false;
        }
        pc &= 0177776;
        return pc == 0116256 || pc == 0116640;
    }
    bool OnInstructionHookBK10(uint16_t pc) { return HookAddressBK10(pc) && TapeRoutineHook(uint16_t(pc & 0177776)); }
    virtual void StopKeyDown();
    virtual void StopKeyUp();
    // The 16 KB unit of board memory that holds the screen.
    virtual int32_t GetScreenPage() const { return 1; }
    virtual void ApplyPalette() {}
    // Restarts the CPU at the start word with the bits of mask cleared.
    virtual void Restart(uint16_t mask);
    virtual void SetMemoryPages(uint16_t value) { (void)value; }
    virtual void SetSysRegOutput(uint16_t value);
    virtual void DisableUpperRom(bool hide);
    virtual void DisableMonitorRom(bool hide);
    virtual void DisableSystemRom(bool hide) { (void)hide; }
    virtual void SelectExtRom(bool on) { (void)on; }
    virtual void UpdateRamMap();
    virtual void MapPagesForAccess(int32_t first, int32_t second) { (void)first, (void)second; }
    virtual void RestoreMemoryMap() {}

    // The fields of the system-register block, in their stored order: key
    // status and data, palette latch, scroll, the CPU's 0177700-0177712,
    // port input and output, system register input and output, page
    // register; 16 bits each.
    void SysRegFields(CStateArchive& ar);

    // --- fields the shell, the loop and the debugger use ---
    // The shell's key press: the 7-bit code, ready bit 7 set; true when the
    // bit was clear before (the interrupt is then to be asked for).
    bool PutKey(uint8_t code);
    // The keyboard reset of the shell: the ready bit 7 of 0177660 cleared.
    void ClearKeyReady() { m_keyStatus.fetch_and(uint16_t(~0200), std::memory_order_relaxed); }
    // Bit 6 of the system register input: set while no key is held.
    void SetNoKeyHeld(bool none);
    // Joystick bits of the port input.
    void SetJoystickBits(uint16_t mask, bool on);
    // The loop's tape input, bit 5 of 0177716.
    void SetTapeInput(bool high) {
        const uint16_t cur = m_sysRegIn.load(std::memory_order_relaxed);
        if (bool(cur & 040) != high) {
            high ? m_sysRegIn.fetch_or(040, std::memory_order_relaxed)
                 : m_sysRegIn.fetch_and(uint16_t(~040), std::memory_order_relaxed);
        }
    }
    uint16_t GetKeyStatus() const { return m_keyStatus.load(std::memory_order_relaxed); }
    void SetKeyStatus(uint16_t v) { m_keyStatus.store(v, std::memory_order_relaxed); }
    uint16_t GetKeyData() const { return m_keyData.load(std::memory_order_relaxed); }
    void SetKeyData(uint16_t v) { m_keyData.store(v, std::memory_order_relaxed); }
    uint16_t GetPaletteLatch() const { return m_palette; }
    uint16_t GetScroll() const { return m_scroll; }
    // Direct stores of the debugger's register pane (no side effects).
    void SetPaletteLatch(uint16_t v) { m_palette = v; }
    void SetScroll(uint16_t v) { m_scroll = v; }
    uint16_t GetPortInput() const { return m_portIn.load(std::memory_order_relaxed); }
    void SetPortInput(uint16_t v) { m_portIn.store(v, std::memory_order_relaxed); }
    uint16_t GetPortOutput() const { return m_portOut; }
    uint16_t GetSysRegInput() const { return m_sysRegIn.load(std::memory_order_relaxed); }
    void SetSysRegInput(uint16_t v) { m_sysRegIn.store(v, std::memory_order_relaxed); }
    uint16_t GetSysRegOutput() const { return m_sysRegOut; }
    uint16_t GetPageRegister() const { return m_pageReg; }
    uint16_t GetStartWord() const { return m_startWord; }

protected:
    struct RomSocket {
        unsigned key;   // string id of the "Rom modules" key
        unsigned bank;
    };
    // The ROM table of this board.
    virtual const RomSocket* RomTable(size_t& count) const;
    // Loads the table's images from the settings' ROM folder.
    bool LoadRomTable(const RomSocket* table, size_t count);
    void ShowScroll();
    bool TapeRoutineHook(uint16_t pc);
    // ReadIO's body, inlined into the bus read: programs poll the keyboard
    // and system registers all the time.
    bool ReadIOInline(uint16_t addr, uint16_t& value, unsigned flags);

    CDeviceContext& m_machine;
    std::atomic<uint16_t> m_keyStatus{0};  // 0177660
    std::atomic<uint16_t> m_keyData{0};    // 0177662, read side
    uint16_t m_palette = 0;                // 0177662, write side
    uint16_t m_scroll = 0;                 // 0177664
    std::atomic<uint16_t> m_portIn{0};     // 0177714, read side
    uint16_t m_portOut = 0;                // 0177714, write side
    std::atomic<uint16_t> m_sysRegIn{0};   // 0177716, read side
    uint16_t m_sysRegOut = 0;              // 0177716, output latch
    uint16_t m_pageReg = 0;                // the BK-0011 page register
    uint16_t m_startWord = 0100000;
};

class CBK0010 final : public CBK001001 {
public:
    explicit CBK0010(CDeviceContext& machine) : CBK001001(machine) {}
    MPIDeviceID GetDeviceID() const override { return MPI_BK0010; }

protected:
    const RomSocket* RomTable(size_t& count) const override;
};
