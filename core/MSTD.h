#pragma once
// The MSTD ROM blocks: add-on cards that bring ROM (and on one model RAM)
// to the upper half of the bus.
//
//   CBKMSTD10         BK-0010: "BK10 Focal" at 0120000-0137777 and
//                     "BK10 MSTD" at 0160000-0177577; at its reset it hides
//                     the board's ROM sockets there
//   CBKMSTD10_EXT32   the same with four banks of 8 KB RAM at
//                     0140000-0157777; a write anywhere in 0100000-0117777
//                     selects the bank by its two low bits
//   CBKMSTD11         BK-0011: "BK11 MSTD" at 0160000-0177577
//   CBKMSTD11M        BK-0011M: "BK11M MSTD" there
//
// Device memory is 64 KB with bank b at b x 8192, so offset and bus address
// coincide for the ROMs; the EXT32 RAM banks live at offsets 0-077777. The
// blocks answer their ROM ranges whether or not an image was loaded (an
// absent image reads as the power-on fill).
#include <cstdint>

#include "core/BKMPIDevice.h"

class CDeviceContext;

class CBKMSTD10 : public CBKMPIDevice {
public:
    explicit CBKMSTD10(CDeviceContext& machine) : m_machine(machine) {}

    bool LoadRoms(uint16_t startAddress) override;
    void MakeMemoryMap() override;
    MPIDeviceID GetDeviceID() const override { return MPI_MSTD10; }
    bool Reset(uint16_t startAddress) override;
    bool Read(uint16_t addr, uint16_t& value, int& wait, unsigned flags) override;
    bool Write(uint16_t addr, uint16_t value, int& wait, unsigned flags) override;
    bool SaveRestoreMemory(uint32_t blockId, CMSFManager& msf) override;
    bool SaveRestoreMemoryMap(uint32_t blockId, CMSFManager& msf) override;
    PageRole GetPageRole(unsigned page) const override;

protected:
    // The memory offset of a ROM address this block answers, or -1.
    int32_t RomOffset(uint16_t addr, int& wait) const;

    CDeviceContext& m_machine;
};

class CBKMSTD10_EXT32 final : public CBKMSTD10 {
public:
    explicit CBKMSTD10_EXT32(CDeviceContext& machine) : CBKMSTD10(machine) {}

    void MakeMemoryMap() override;
    bool Configure() override;
    MPIDeviceID GetDeviceID() const override { return MPI_MSTD10_EXT32; }
    bool Read(uint16_t addr, uint16_t& value, int& wait, unsigned flags) override;
    bool Write(uint16_t addr, uint16_t value, int& wait, unsigned flags) override;
    bool SaveRestoreDeviceState(uint32_t blockId, CMSFManager& msf) override;
    PageRole GetPageRole(unsigned page) const override;

    uint32_t GetSelectedBank() const { return m_bank; }

private:
    // The bank select: any write in 0100000-0117777.
    void SelectBank(uint16_t value, int& wait);

    uint32_t m_bank = 0;
};

class CBKMSTD11 : public CBKMPIDevice {
public:
    CBKMSTD11() = default;

    bool LoadRoms(uint16_t startAddress) override;
    void MakeMemoryMap() override;
    MPIDeviceID GetDeviceID() const override { return MPI_MSTD11; }
    // A ROM block: no write in the I/O page reaches it.
    bool WriteTouchesClocks(uint16_t, uint16_t, bool) const override { return false; }
    bool Read(uint16_t addr, uint16_t& value, int& wait, unsigned flags) override;
    bool Write(uint16_t addr, uint16_t value, int& wait, unsigned flags) override;
    bool SaveRestoreMemory(uint32_t blockId, CMSFManager& msf) override;
    bool SaveRestoreMemoryMap(uint32_t blockId, CMSFManager& msf) override;
    PageRole GetPageRole(unsigned page) const override;

protected:
    // The string id of the block's one ROM key.
    virtual unsigned RomKey() const;
    bool Answers(uint16_t addr) const { return addr >= 0160000 && addr < m_nIOBoundary; }
};

class CBKMSTD11M final : public CBKMSTD11 {
public:
    CBKMSTD11M() = default;
    MPIDeviceID GetDeviceID() const override { return MPI_MSTD11M; }

protected:
    unsigned RomKey() const override;
};
