#pragma once
// The two AY generators behind port 0177714 and the PSG log of their
// register writes.
//
// The BK writes the register number as a word and the data as a byte to the
// same port, on an inverted bus. "Multi AY Work Mode" decides how the two
// chips are told apart: 0 by bit 4 of the register number, 1 by bits 15
// (chip 0) and 14 (chip 1) of the address word, both may be set, 2 by the
// special numbers 0xFE (chip 1) and 0xFF (chip 0).
//
// The PSG log: a 16-byte header ("PSG", 0x1A, version 10, 50 frames a
// second), then register/value byte pairs, with 0xFF marking each frame.
// Bytes 0xFD-0xFF are the format's control codes; a register byte never takes
// them (a register number is at most 31), and the log is written only by the
// emulation thread: starting and stopping go through a lock that a write
// holds, so a log is never closed under a write.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <string>

#include "core/PlatformLinks.h"
#include "devices/sound/EMU2149.h"

class CAYPair : public CAYPairLink {
public:
    explicit CAYPair(const CConfig& settings);
    ~CAYPair() override;

    // --- CAYPairLink ---
    void WriteAddress(uint16_t value) override;
    void WriteData(uint8_t value) override;
    void ResetChips(uint16_t chipSelection) override;
    CSoundSourceLink* GetChip(int n) override { return &m_chip[n & 1]; }
    void MarkFrame() override;
    void ApplySettings(const CConfig& settings) override;

    CEMU2149& Chip(int n) { return m_chip[n & 1]; }
    void WriteChipData(int chip, uint8_t value);
    // The AZBK card's own port per chip: the chip's register number, and
    // the register byte of the PSG log's record.
    void SetChipRegister(int chip, uint8_t reg) {
        m_chip[chip & 1].m_currentReg = reg;
        m_recordReg = reg;
    }
    void Enable(bool on);
    int32_t GetSelection() const { return m_selection; }

    // The log: "AYlog_" + name + ".psg" in the user saves folder, which is
    // made when it is missing. False when the file cannot be made.
    bool StartPsgLog(const std::wstring& name);
    bool StartPsgLogFile(const std::filesystem::path& path);
    void StopPsgLog();
    bool IsLogging() const { return m_logging.load(std::memory_order_relaxed); }
    // The shell's toggle: stops a running log, or starts one named after the
    // local time. False when a log was to start and its file could not be
    // made; `file` then names it.
    bool TogglePsgLog(std::filesystem::path* file = nullptr);

private:
    void Record(uint8_t reg, uint8_t value);
    // "2nd AY8910 Enabled" and "Multi AY Work Mode", which the port writes
    // follow.
    void TakeAddressing(const CConfig& settings);

    CEMU2149 m_chip[2];
    bool m_second = false;
    int32_t m_mode = 0;
    int32_t m_selection = 0;
    std::atomic<bool> m_logging{false};
    bool m_written = false;       // a register write since the log started
    std::mutex m_logLock;
    std::FILE* m_log = nullptr;
    uint8_t m_recordReg = 0;      // the last register byte and value written
    uint8_t m_recordValue = 0;
};
