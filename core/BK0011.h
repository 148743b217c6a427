#pragma once
// The BK-0011M and BK-0011 motherboards: the BK-0010-01 board's registers
// with 128 KB of paged RAM, up to nine ROM images, a page register written
// through 0177716, a palette latch written through 0177662 and a 4 MHz
// clock.
//
// Board memory (212992 bytes) is 26 banks of 8 KB at bank x 8192:
//   banks 0-15   eight RAM pages of 16 KB (page p = banks 2p, 2p + 1)
//   banks 16-23  four ROM units of 16 KB (unit u = banks 2u, 2u + 1, u = 8-11)
//   bank 24      the system ROM (BOS) at 0140000-0157777
//   bank 25      never mapped
//
// The bus sees:
//   0-037777          RAM page 0
//   040000-077777     window 1: RAM page T[(r >> 12) & 7]
//   0100000-0137777   window 2: a ROM unit when r selects one, else RAM page
//                     T[(r >> 8) & 7]
//   0140000-0157777   the system ROM
//   0160000-0177577   nothing (an MSTD block or a floppy controller's ROM)
// with r the page register and T = {1, 5, 2, 3, 4, 7, 0, 6}: the page
// numbers are scrambled on the board, so the value 0 selects page 1.
//
// The palette latch (0177662, write side): bits 8-11 the palette, bit 14
// frame interrupt off, bit 15 the screen page on the BK-0011M and the STOP
// lock on the BK-0011.
#include <cstdint>

#include "core/Board.h"

class CBK0011M : public CBK001001 {
public:
    explicit CBK0011M(CDeviceContext& machine);

    // --- device operations ---
    bool LoadRomModules(const RomImage* table, size_t count) override;
    bool InitMemory(uint16_t ioBoundary) override;
    void MakeMemoryMap() override;
    bool Configure() override;
    MPIDeviceID GetDeviceID() const override { return MPI_BK0011M; }
    void ResetState() override;
    bool WriteIO(uint16_t addr, uint16_t value, unsigned flags) override;
    bool SaveRestoreDeviceState(uint32_t blockId, CMSFManager& msf) override;

    // --- board operations ---
    bool OnInstructionHook(uint16_t pc) override;
    void StopKeyDown() override;
    void StopKeyUp() override;
    int32_t GetScreenPage() const override { return (m_palette & 0100000) ? 6 : 5; }
    // A page word at 0177716 only switches the memory pages: the screen
    // page is 0177662's, and the output latch keeps its bits.
    bool WriteTouchesClocks(uint16_t addr, uint16_t value, bool byte) const override;
    void ApplyPalette() override;
    void SetMemoryPages(uint16_t value) override;
    void SetSysRegOutput(uint16_t value) override;
    // The BK-0011 boards keep their ROM units in window 2 whatever a
    // controller asks of the BK-0010 ROM sockets.
    void DisableUpperRom(bool) override {}
    void DisableMonitorRom(bool) override {}
    void DisableSystemRom(bool hide) override;
    void SelectExtRom(bool on) override;
    void UpdateRamMap() override { MakeMemoryMap(); }
    void MapPagesForAccess(int32_t first, int32_t second) override;
    void RestoreMemoryMap() override { MakeMemoryMap(); }

    bool IsExtRomSelected() const { return m_extRom; }

    static constexpr uint32_t kMemorySize = 212992;
    // The RAM page a 3-bit page field selects.
    static constexpr uint8_t kPageTable[8] = {1, 5, 2, 3, 4, 7, 0, 6};

    // OnInstructionHook without the virtual call, for a board that is
    // exactly a BK-0011M or BK-0011.
    bool OnInstructionHookBK11(uint16_t pc) { return HookAddressBK11(pc) && CBK0011M::OnInstructionHook(pc); }
    // Whether pc is one of the addresses that hook looks at. A PC whose word
    // number (modulo 64) is none of the hooked words' is told with one bit
    // test; the exact comparisons run for the others.
    bool HookAddressBK11(uint16_t pc) {
        if (!((m_hookWords >> ((pc >> 1) & 63)) & 1)) [[likely]] {
            return false;
        }
        if (!m_hooksKnown) {
            m_hookSave = Hooks().save;
            m_hookLoad = Hooks().load;
            m_hookWords = HookWord(m_hookSave) | HookWord(m_hookLoad) | HookWord(0116256) | HookWord(0116640);
            m_hooksKnown = true;
        }
        const uint16_t a = pc & 0177776;
        return a == m_hookSave || a == m_hookLoad || a == 0116256 || a == 0116640;
    }

protected:
    // The STOP key is locked while this is true.
    virtual bool StopLocked() const { return (m_sysRegOut & 010000) != 0; }
    // The ROM keys of this board in loading order.
    const RomSocket* RomTable(size_t& count) const override;
    // The monitor's tape routines: their addresses and the signature words.
    struct TapeHooks {
        uint16_t save, load, sigAddr, sig0, sig1;
    };
    virtual const TapeHooks& Hooks() const;
    // A page word of 0177716 (bit 11 set) and the output latch.
    virtual void WriteSysReg(uint16_t value);

    bool m_extRom = false;

private:
    static uint64_t HookWord(uint16_t a) { return uint64_t(1) << ((a >> 1) & 63); }
    // Until the hooked addresses are known (Hooks() is virtual, so not
    // while the board is being built), every PC goes to the exact test.
    uint64_t m_hookWords = ~uint64_t(0);
    bool m_hooksKnown = false;
    uint16_t m_hookSave = 0;
    uint16_t m_hookLoad = 0;
};

class CBK0011 final : public CBK0011M {
public:
    explicit CBK0011(CDeviceContext& machine) : CBK0011M(machine) {}

    MPIDeviceID GetDeviceID() const override { return MPI_BK0011; }
    int32_t GetScreenPage() const override { return (m_pageReg & 4) ? 6 : 5; }
    void SetMemoryPages(uint16_t value) override;
    void SetSysRegOutput(uint16_t value) override;

protected:
    bool StopLocked() const override { return (m_palette & 0100000) != 0; }
    const RomSocket* RomTable(size_t& count) const override;
    const TapeHooks& Hooks() const override;
    void WriteSysReg(uint16_t value) override;
};
