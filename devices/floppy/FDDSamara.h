#pragma once
// The Samara controller: the standard floppy controller (its ROM at
// 0160000, registers 0177130 and 0177132, drives A and B) with a pair of
// IDE hard disks at 0177620-0177656 and, on the BK-0010 boards, 16 KB of
// RAM at 0120000-0157777.
//
// The disks sit on an inverted bus: the drives see the complement of every
// word written, the program reads the complement of what they answer.
//
//   0177620  drive address (read)      0177622  alternate status / device control
//   0177640  status / command          0177642  device/head
//   0177644  cylinder high             0177646  cylinder low
//   0177650  sector number             0177652  sector count
//   0177654  error / features          0177656  data
#include <cstdint>

#include "devices/floppy/FDDStd.h"
#include "devices/ide/HDD.h"

class CStateArchive;

class CFDD_Samara final : public CFDDStd326Mem {
public:
    explicit CFDD_Samara(CDeviceContext& machine);
    ~CFDD_Samara() override;

    MPIDeviceID GetDeviceID() const override { return MPI_FDD_SAMARA; }
    void MakeMemoryMap() override;
    bool Configure() override;
    void ResetState() override;
    bool ReadIO(uint16_t addr, uint16_t& value, unsigned flags) override;
    bool WriteIO(uint16_t addr, uint16_t value, unsigned flags) override;
    // The hard-disk window, the RAM and the standard controller.
    bool Read(uint16_t addr, uint16_t& value, int& wait, unsigned flags) override;
    bool Write(uint16_t addr, uint16_t value, int& wait, unsigned flags) override;
    // Registers of their own beside the standard two: always asked.
    bool MayAnswerRead(uint16_t) override { return true; }
    bool WriteTouchesClocks(uint16_t, uint16_t, bool) const override { return true; }
    bool SaveRestoreDeviceState(uint32_t blockId, CMSFManager& msf) override;
    // The standard registers and both drives' task files.
    void PublishRegisters(CRegisterTable& table) override;
    PageRole GetPageRole(unsigned page) const override;
    void DetachAll() override;
    void AttachFromConfig() override;

    CHDD& GetHdd(int n) { return m_hdd.drive[n & 1]; }
    bool HasExtraRam() const { return m_extraRam; }

protected:
    const RomEntry& RomTableEntry() const override;
    int DriveCount() const override { return 2; }

private:
    static bool InWindow(uint16_t addr) { return addr >= 0177620 && addr <= 0177657; }
    bool InRam(uint16_t addr) const { return m_extraRam && addr >= 0120000 && addr < 0160000; }
    // The register a window word stands for, or -1.
    static int WindowRegister(uint16_t addr, bool write);
    void StateFields(CStateArchive& ar);

    CHDDPair m_hdd;
    bool m_extraRam = false;
};

void RegisterSamaraController();
