// The machine snapshot: one walk over the machine writes it into a state
// file or reads it back, and a load that does not fit puts the previous
// machine back as it was.
//
// Block order of a state file:
//   Platform Data (configuration index, device ids with their block ids
//   0x100 + k), Preview, Config, Frame Data, CPU registers, then for every
//   device its memory map, memory, system registers and device state.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <span>

#include "config/BKModels.h"
#include "config/Config.h"
#include "config/MSF.h"
#include "core/Platform.h"
#include "base/Host.h"
#include "base/MessageBoxes.h"
#include "base/SpinLock.h"
#include "base/StringTable.h"

namespace {
constexpr uint32_t kFirstBlockId = 0x100;
constexpr size_t kFrameDataSize = 64;
constexpr size_t kCpuRegistersSize = 18;
constexpr int kPreviewSide = 256;

// Little-endian fields of the fixed records.
void Put16(uint8_t* p, uint16_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}
void Put32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}
void PutDouble(uint8_t* p, double d) {
    uint64_t v;
    std::memcpy(&v, &d, 8);
    for (int i = 0; i < 8; ++i) p[i] = uint8_t(v >> (8 * i));
}
uint16_t Get16(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }
uint32_t Get32(const uint8_t* p) {
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}
double GetDouble(const uint8_t* p) {
    uint64_t v = 0;
    for (int i = 0; i < 8; ++i) v |= uint64_t(p[i]) << (8 * i);
    double d;
    std::memcpy(&d, &v, 8);
    return d;
}

// A countdown from a file: a value far outside what the loop ever leaves
// (a few thousand ticks at the highest frequency) would stall or spin it.
double SaneCountdown(double v) { return (std::isfinite(v) && std::fabs(v) <= 1.0e5) ? v : 0.0; }

// The screen's picture as a 256 x 256 preview of 32-bit pixels (nearest
// pixel; the rows keep the source's direction). False when the source is
// not a picture of 24 or 32 bits.
bool MakePreview(const DibPicture& src, DibPicture& dst) {
    const BitmapInfoHeader& h = src.header;
    const int bpp = h.biBitCount;
    const int32_t w = h.biWidth;
    const int32_t rows = h.biHeight < 0 ? -h.biHeight : h.biHeight;
    const size_t stride = src.Stride();
    if ((bpp != 24 && bpp != 32) || w <= 0 || rows <= 0 || stride == 0 || src.pixels.size() < stride * size_t(rows)) {
        return false;
    }
    dst.header = BitmapInfoHeader{};
    dst.header.biWidth = kPreviewSide;
    dst.header.biHeight = h.biHeight < 0 ? -kPreviewSide : kPreviewSide;
    dst.header.biBitCount = 32;
    dst.header.biSizeImage = kPreviewSide * kPreviewSide * 4;
    dst.pixels.assign(dst.header.biSizeImage, 0);
    const int bytes = bpp / 8;
    for (int y = 0; y < kPreviewSide; ++y) {
        const uint8_t* row = src.pixels.data() + stride * size_t(int64_t(y) * rows / kPreviewSide);
        uint8_t* out = dst.pixels.data() + size_t(y) * kPreviewSide * 4;
        for (int x = 0; x < kPreviewSide; ++x) {
            const uint8_t* px = row + size_t(int64_t(x) * w / kPreviewSide) * bytes;
            out[4 * x] = px[0];
            out[4 * x + 1] = px[1];
            out[4 * x + 2] = px[2];
            out[4 * x + 3] = bytes == 4 ? px[3] : 0;
        }
    }
    return true;
}
}  // namespace

// What a load may change, kept until the load has gone through.
struct CPlatform::MachineBackup {
    std::vector<std::unique_ptr<CBKMPIDevice>> devices;
    uint32_t deviceFlags = 0;
    std::vector<MemoryBlock> memoryBlocks;
    int32_t modelIndex = 0;
    std::wstring modelName;
    CIni::Contents settings;
    bool lowRam = false;
    bool az014 = false;
    int32_t savedCpuFrequency = -1;
    CCPU::RunState cpu;
    LoopState loop;
    uint16_t lastPC = 0177777;
    int32_t baseFrequency = 0;
    int32_t frequency = 0;
    uint64_t frames = 0;
    uint16_t heldKeyVector = 0;
    StepKind stepMode = StepKind::Run;
    int blockFrames = 0;
    int blockPos = 0;
    std::vector<double> block;
    std::vector<double> tapeInput;
    int tapeInputIndex = 0;
    double tapeInputMean = 0.0;
};

void CPlatform::TakeBackup(MachineBackup& b) {
    b.devices = m_bus.TakeDevices();
    b.deviceFlags = m_deviceFlags;
    b.memoryBlocks = m_memoryBlocks;
    b.modelIndex = g_Config.modelIndex;
    b.modelName = g_Config.modelName;
    b.settings = g_Config.ini.SaveContents();
    b.lowRam = g_Config.lowRamFlag;
    b.az014 = g_Config.az014Flag;
    b.savedCpuFrequency = g_Config.savedCpuFrequency;
    b.cpu = m_pCPU->SaveRunState();
    b.loop = m_loop;
    b.lastPC = m_lastPC;
    b.baseFrequency = m_baseFrequency;
    b.frequency = GetCurrentFrequency();
    b.frames = m_frames.load(std::memory_order_relaxed);
    b.heldKeyVector = GetHeldKeyboardVector();
    b.stepMode = StepMode.load();
    b.blockFrames = m_blockFrames;
    b.blockPos = m_blockPos;
    b.block = m_block;
    b.tapeInput = m_tapeInput;
    b.tapeInputIndex = m_tapeInputIndex;
    b.tapeInputMean = m_tapeInputMean;
}

void CPlatform::PutBackup(MachineBackup& b) {
    RemoveAllDevices();
    for (auto& d : b.devices) {
        m_bus.AddDevice(std::move(d));
    }
    b.devices.clear();
    m_deviceFlags = b.deviceFlags;
    m_memoryBlocks = b.memoryBlocks;

    // The settings as they were: the store, the configuration, every field
    // read from them, the run-time flags, and the tables built from them.
    g_Config.ini.RestoreContents(std::move(b.settings));
    g_Config.modelIndex = b.modelIndex;
    g_Config.modelName = b.modelName;
    g_Config.LoadConfig(true, true);
    g_Config.lowRamFlag = b.lowRam;
    g_Config.az014Flag = b.az014;
    g_Config.savedCpuFrequency = b.savedCpuFrequency;
    RebuildCpuTable();
    g_Config.RebuildInstructionTables();
    m_pCPU->RestoreRunState(b.cpu);

    // Sound output at the old rate, and the block being mixed.
    if (m_blockFrames != b.blockFrames) {
        ApplySampleRate();
    }
    if (m_block.size() == b.block.size() && m_tapeInput.size() == b.tapeInput.size()) {
        m_block = b.block;
        m_tapeInput = b.tapeInput;
        m_blockPos = b.blockPos;
        m_tapeInputIndex = b.tapeInputIndex;
        m_tapeInputMean = b.tapeInputMean;
    }

    // Timing and the raster where they were.
    m_baseFrequency = b.baseFrequency;
    SetCurrentFrequency(b.frequency);
    m_appliedFrequency = 0;
    UpdateTimingConstants();
    m_loop = b.loop;
    m_lastPC = b.lastPC;
    m_frames.store(b.frames, std::memory_order_relaxed);
    m_heldKeyVector.store(b.heldKeyVector, std::memory_order_relaxed);
    StepMode.store(b.stepMode);

    // The screen shows the old board's palette and scroll again.
    if (CBK001001* board = GetBoard()) {
        if (m_pScreen) {
            m_pScreen->SetPaletteOffset(0);
            m_pScreen->SetScroll(uint8_t(board->GetScroll()), !(board->GetScroll() & 01000));
        }
        board->ApplyPalette();
    }
    GetFDD();
    if (m_pFloppyLink) {
        m_pFloppyLink->AttachFromConfig();
    }
}

// ------------------------------------------------------------------ save ---

bool CPlatform::SaveStateFile(const std::filesystem::path& path) {
    Host().OnStopTimers();
    SuspendCPU(false);
    bool ok = false;
    {
        CMSFManager msf;
        if (msf.OpenFile(path, false)) {
            ok = SaveRestoreState(msf);
            // A file that was not written whole never replaces the old one.
            ok = msf.CloseFile() && ok;
        }
    }
    if (!IsRunning()) {
        SpinLockAcquire(m_runFlag);
        Wake();
    }
    Host().OnStartTimers();
    return ok;
}

// ------------------------------------------------------------------ walk ---

bool CPlatform::SaveRestoreState(CMSFManager& msf) {
    const bool load = msf.IsLoad();
    MSFPlatformData record;
    if (load) {
        if (!msf.GetBlockPlatformData(record)) {
            return false;
        }
    } else {
        record.configIndex = uint32_t(g_Config.FindBKModel());
        uint32_t k = 0;
        for (size_t i = 0; i < m_bus.GetDeviceCount(); ++i) {
            if (CBKMPIDevice* d = m_bus.GetDevice(i)) {
                record.entries.push_back(MSFPlatformEntry{d->GetDeviceID(), kFirstBlockId + k++});
            }
        }
        if (!msf.SetBlockPlatformData(record)) {
            return false;
        }
        DibPicture shot, preview;
        if (m_pScreen && m_pScreen->GetScreenshot(shot) && MakePreview(shot, preview) &&
            !msf.SetBlockPreview(preview)) {
            return false;
        }
        if (!SaveRestoreFrameData(msf)) {
            return false;
        }
    }

    // R0-R7 and the PSW. A loaded PSW keeps bits 8 and 9 of the reset.
    CCPU& cpu = *m_pCPU;
    uint8_t regs[kCpuRegistersSize];
    if (load) {
        if (!msf.GetBlockData(MSF_CPU_REGISTERS, kMSFNoId, std::span<uint8_t>(regs, kCpuRegistersSize))) {
            return false;
        }
        for (int r = 0; r < 8; ++r) {
            cpu.SetRegister(r, Get16(regs + 2 * r));
        }
        cpu.SetPSW(uint16_t((Get16(regs + 16) & 0176377) | (cpu.GetPSW() & 01400)));
    } else {
        for (int r = 0; r < 8; ++r) {
            Put16(regs + 2 * r, cpu.GetRegister(r));
        }
        Put16(regs + 16, cpu.GetPSW());
        if (!msf.SetBlockData(MSF_CPU_REGISTERS, kMSFNoId, std::span<const uint8_t>(regs, kCpuRegistersSize),
                              false)) {
            return false;
        }
    }

    size_t k = 0;
    for (size_t i = 0; i < m_bus.GetDeviceCount(); ++i) {
        CBKMPIDevice* d = m_bus.GetDevice(i);
        if (!d) {
            continue;
        }
        if (k >= record.entries.size()) {
            break;  // a device the file does not describe stays as the reset made it
        }
        const uint32_t id = record.entries[k].blockId;
        if (!d->SaveRestoreMemoryMap(id, msf) || !d->SaveRestoreMemory(id, msf) || !d->SaveRestoreSysRegs(id, msf) ||
            !d->SaveRestoreDeviceState(id, msf)) {
            return false;
        }
        ++k;
    }
    return true;
}

bool CPlatform::SaveRestoreFrameData(CMSFManager& msf) {
    if (msf.IsLoad()) {
        msf.GetBlockConfig();  // the file's settings replace ours; a partial block still applies
        return LoadFrameData(msf);
    }
    if (!msf.SetBlockConfig()) {
        return false;
    }
    uint8_t rec[kFrameDataSize] = {};
    Put32(rec + 0, uint32_t(m_pCPU->GetTimerPrescaleCount()));
    Put32(rec + 4, uint32_t(m_pCPU->GetTimerPrescaleDivisor()));
    Put32(rec + 8, m_loop.videoAddress);
    Put32(rec + 12, m_loop.hRetrace ? 1 : 0);
    Put32(rec + 16, m_loop.vRetrace ? 1 : 0);
    Put32(rec + 20, uint32_t(m_loop.vRetraceCount));
    Put32(rec + 24, uint32_t(m_loop.line));
    Put32(rec + 28, uint32_t(m_loop.countdown));
    PutDouble(rec + 32, m_loop.soundCount);
    PutDouble(rec + 40, m_loop.videoCount);
    PutDouble(rec + 48, m_loop.floppyCount);
    PutDouble(rec + 56, m_loop.azbkCount);
    return msf.SetBlockData(MSF_FRAME_DATA, kMSFNoId, std::span<const uint8_t>(rec, kFrameDataSize), false);
}

bool CPlatform::LoadFrameData(CMSFManager& msf) {
    uint8_t rec[kFrameDataSize];
    MSFBlockInfo info;
    const bool have = msf.Version() >= 23 && msf.FindBlock(MSF_FRAME_DATA, kMSFNoId, info) &&
                      msf.GetBlockData(MSF_FRAME_DATA, kMSFNoId, std::span<uint8_t>(rec, kFrameDataSize));
    m_appliedFrequency = 0;
    UpdateTimingConstants();
    LoopState s;  // the raster's start: line 0 in vertical retrace, 64 lines to go
    if (have) {
        const int32_t countdown = int32_t(Get32(rec + 28));
        s.countdown = (countdown >= -65536 && countdown <= 65536) ? countdown : 0;
        s.soundCount = SaneCountdown(GetDouble(rec + 32));
        s.videoCount = SaneCountdown(GetDouble(rec + 40));
        s.floppyCount = SaneCountdown(GetDouble(rec + 48));
        s.azbkCount = SaneCountdown(GetDouble(rec + 56));
        const int32_t divisor = int32_t(Get32(rec + 4));
        m_pCPU->SetTimerPrescale(0, divisor);
        const int32_t count = int32_t(Get32(rec + 0));
        const int32_t kept = m_pCPU->GetTimerPrescaleDivisor();
        m_pCPU->SetTimerPrescale(count >= 0 && count < kept ? count : 0, kept);
        s.videoAddress = uint16_t(Get32(rec + 8));
        s.hRetrace = Get32(rec + 12) != 0;
        s.vRetrace = Get32(rec + 16) != 0;
        // The retrace runs 64 lines; a count beyond would blank the screen
        // and stop the frame interrupt for as long as it lasts.
        const int32_t lines = int32_t(Get32(rec + 20));
        s.vRetraceCount = (lines >= 0 && lines <= 64) ? lines : 64;
        s.line = int32_t(Get32(rec + 24) & 0377);
    }
    m_loop = s;
    return true;
}

// ------------------------------------------------------------------ load ---

bool CPlatform::RestoreMachine(CMSFManager& msf) {
    // The store is brought up to the settings in use, so that putting it
    // back restores them all.
    g_Config.SaveConfig();
    GetFDD();
    if (m_pFloppyLink) {
        m_pFloppyLink->DetachAll();
    }
    MachineBackup backup;
    TakeBackup(backup);
    RemoveAllDevices();

    auto rollBack = [&](bool noMemory) {
        if (noMemory) {
            ShowMessageBoxId(IDS_OUT_OF_MEMORY, MB_ICONERROR);
        }
        ShowMessageBoxId(IDS_MSF_UNSUPPORTED, MB_ICONERROR);
        PutBackup(backup);
        return false;
    };

    MSFPlatformData record;
    if (!msf.GetBlockPlatformData(record)) {
        return rollBack(false);
    }
    if (record.configIndex >= uint32_t(kBKModelCount) || !CreateMachine(int(record.configIndex))) {
        return rollBack(true);
    }
    // Every device the file describes must be there, in its order (the
    // serial line writes no blocks, so it may be missing); a configuration
    // whose add-on device cannot be built here is not loaded half.
    {
        size_t k = 0;
        for (size_t i = 0; i < m_bus.GetDeviceCount() && k < record.entries.size(); ++i) {
            if (CBKMPIDevice* d = m_bus.GetDevice(i)) {
                if (d->GetDeviceID() != record.entries[k].deviceId) {
                    return rollBack(true);
                }
                ++k;
            }
        }
        for (; k < record.entries.size(); ++k) {
            if (record.entries[k].deviceId != MPI_IRPS) {
                return rollBack(true);
            }
        }
    }
    ApplySampleRate();
    if (!SaveRestoreFrameData(msf)) {
        return rollBack(false);
    }
    RebuildCpuTable();
    if (!ResetMachine()) {
        return rollBack(false);
    }
    // The reset started the raster and the timer over: the file's frame data
    // goes in again.
    LoadFrameData(msf);
    if (!SaveRestoreState(msf)) {
        return rollBack(false);
    }
    GetFDD();
    if (m_pFloppyLink) {
        m_pFloppyLink->AttachFromConfig();
    }
    backup.devices.clear();
    return true;
}
