/*
 * Turns inverted port words into register writes on two sound chips and can log those writes to a
 * PSG file. An address write stores the chip selection and each chosen chip's current register;
 * later data writes rely on both, so the address has to come first. Data then goes to the selected
 * chips and through Record, which appends it to the log if one is open. The log file is guarded by
 * a mutex, with an atomic flag as a cheap first test.
 */
#include "devices/sound/AYPair.h"

#include <ctime>

#include "base/FileNames.h"
#include "base/Text.h"
#include "config/Config.h"

CAYPair::CAYPair(const CConfig& settings) : m_chip{CEMU2149(settings, 0), CEMU2149(settings, 1)} {
    TakeAddressing(settings);
}

void CAYPair::TakeAddressing(const CConfig& settings) {
    m_second = settings.secondAY8910Enabled;
    m_mode = settings.multiAYWorkMode;
}

CAYPair::~CAYPair() { StopPsgLog(); }

void CAYPair::WriteAddress(uint16_t value) {
    const uint16_t w = uint16_t(~value);
    uint8_t a = uint8_t(w);
    const bool second = m_second;
    switch (m_mode) {
    case 1:
        // Without the second chip the selection is fixed to chip 0. With it, the port value 0x3FF8
        // inverts to 0xC007, so register 7 is selected on both chips.
        m_selection = second ? (w & 0xC000) : 0x8000;
        for (int i = 0; i < 2; ++i) {
            if (m_selection & (0x8000 >> i)) {
                m_chip[i].m_currentReg = a & 017;
            }
        }
        m_recordReg = a & 017;
        break;
    case 2:
        // A chip switch returns early, so both chips keep their current registers and the log its
        // register byte.
        if (second && (a == 0xFE || a == 0xFF)) {
            m_selection = a == 0xFE ? 1 : 0;
            return;
        }
        if (!second) {
            m_selection = 0;
        }
        m_chip[m_selection & 1].m_currentReg = a & 017;
        m_recordReg = a & 017;
        break;
    default:
        if (second) {
            a &= 037;
            // For example, 027 (binary 10111) selects register 7 of chip 1 and is recorded as 23.
            m_selection = (a >> 4) & 1;
        } else {
            m_selection = 0;
        }
        m_chip[m_selection & 1].m_currentReg = a & 017;
        // With two chips the record keeps bit 4: 16 + register for chip 1.
        m_recordReg = a;
        break;
    }
}

void CAYPair::WriteData(uint8_t d) {
    const uint8_t v = uint8_t(~d);
    if (m_mode == 1) {
        // With neither chip addressed the byte is dropped and not logged either.
        if (!(m_selection & 0xC000)) {
            return;
        }
        for (int i = 0; i < 2; ++i) {
            if (m_selection & (0x8000 >> i)) {
                m_chip[i].WriteReg(m_chip[i].m_currentReg, v);
            }
        }
    } else {
        CEMU2149& c = m_chip[m_selection & 1];
        c.WriteReg(c.m_currentReg, v);
    }
    Record(m_recordReg, v);
}

void CAYPair::WriteChipData(int chip, uint8_t value) {
    CEMU2149& c = m_chip[chip & 1];
    c.WriteReg(c.m_currentReg, value);
    Record(m_recordReg, value);
}

void CAYPair::Record(uint8_t reg, uint8_t value) {
    m_recordValue = value;
    // Spares the lock while no log runs. A stop may still come before the lock is taken, so m_log
    // is tested again under it.
    if (!m_logging.load(std::memory_order_relaxed)) {
        return;
    }
    std::lock_guard<std::mutex> l(m_logLock);
    // A register byte is at most 31 here; 0xFD-0xFF would read as the
    // format's control codes.
    if (m_log && reg < 0xFD) {
        const uint8_t rec[2] = {reg, value};
        std::fwrite(rec, 1, 2, m_log);
        m_written = true;
    }
}

void CAYPair::MarkFrame() {
    if (!m_logging.load(std::memory_order_relaxed)) {
        return;
    }
    std::lock_guard<std::mutex> l(m_logLock);
    // Frames before the first register write get no mark; after it every frame does, even one
    // without writes, which keeps the timing.
    if (m_log && m_written) {
        std::fputc(0xFF, m_log);
    }
}

void CAYPair::ResetChips(uint16_t chipSelection) {
    m_selection = chipSelection;
    m_chip[0].ResetChip();
    m_chip[1].ResetChip();
}

void CAYPair::Enable(bool on) {
    m_chip[0].SetEnabled(on);
    m_chip[1].SetEnabled(on && m_second);
}

void CAYPair::ApplySettings(const CConfig& settings) {
    // Has to precede Enable, which reads m_second to decide on chip 1.
    TakeAddressing(settings);
    Enable(settings.ay8910Enabled);
    for (CEMU2149& c : m_chip) {
        c.SetFilter(settings.ay8910FilterEnabled);
        c.SetDCCorrection(settings.ay8910DCOffsetCorrect);
        c.SetStereo(true);
        c.SetTables(settings);
    }
}

namespace {
std::filesystem::path PsgLogPath(const std::wstring& name) {
    return g_UserSavesFolder / WideToPath(L"AYlog_" + name + L".psg");
}
}  // namespace

bool CAYPair::StartPsgLog(const std::wstring& name) {
    MakeFolder(g_UserSavesFolder);
    return StartPsgLogFile(PsgLogPath(name));
}

bool CAYPair::StartPsgLogFile(const std::filesystem::path& path) {
    // Takes m_logLock itself, so it must run before the lock below: the mutex is not recursive.
    StopPsgLog();
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) {
        return false;
    }
    // Sixteen header bytes, then the first frame mark.
    static const uint8_t header[17] = {'P', 'S', 'G', 0x1A, 10, 50, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF};
    if (std::fwrite(header, 1, sizeof header, f) != sizeof header) {
        std::fclose(f);
        return false;
    }
    std::lock_guard<std::mutex> l(m_logLock);
    m_log = f;
    m_written = false;
    m_logging.store(true, std::memory_order_relaxed);
    return true;
}

void CAYPair::StopPsgLog() {
    std::lock_guard<std::mutex> l(m_logLock);
    m_logging.store(false, std::memory_order_relaxed);
    if (m_log) {
        std::fclose(m_log);
        m_log = nullptr;
    }
}

bool CAYPair::TogglePsgLog(std::filesystem::path* file) {
    if (IsLogging()) {
        StopPsgLog();
        return true;
    }
    const std::time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    char name[32];
    std::strftime(name, sizeof name, "%Y%m%d-%H%M%S", &tm);
    // Widening char by char is enough, as the format yields only digits and a hyphen.
    const std::wstring wide(name, name + std::char_traits<char>::length(name));
    if (StartPsgLog(wide)) return true;
    if (file) *file = PsgLogPath(wide);
    return false;
}
