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
#include <utility>

#include "config/BKModels.h"
#include "config/Config.h"
#include "config/MSF.h"
#include "core/LoopCountdown.h"
#include "core/Platform.h"
#include "base/Host.h"
#include "base/MessageBoxes.h"
#include "base/SpinLock.h"
#include "base/StringTable.h"

namespace {
constexpr uint32_t kFirstBlockId = 0x100;
constexpr int kPreviewSide = 256;

// While the platform saves or restores, the container's errors are the
// platform's to show; the owner's own handler comes back afterwards.
class ShownErrors {
public:
    explicit ShownErrors(CMSFManager& msf) : m_msf(msf), m_prev(msf.GetErrorHandler()) {
        msf.SetErrorHandler(ShowErrorText);
    }
    ~ShownErrors() { m_msf.SetErrorHandler(std::move(m_prev)); }
    ShownErrors(const ShownErrors&) = delete;
    ShownErrors& operator=(const ShownErrors&) = delete;

private:
    CMSFManager& m_msf;
    ErrorHandler m_prev;
};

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

// What a load may change, kept until the load has gone through. The devices
// are set aside whole; the settings are copied; the CPU, the loop and the
// platform's run values are saved through their field lists.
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
    int blockFrames = 0;         // the mixing block's size under those settings
    std::vector<uint8_t> state;  // RollBackFields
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
    b.blockFrames = m_mixer.GetBlockFrames();
    b.state = SaveFields([this](CStateArchive& ar) { RollBackFields(ar); });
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

    // Sound output at the old rate; then the CPU, the raster, the timing and
    // the block being mixed where they were, and what follows from them.
    if (m_mixer.GetBlockFrames() != b.blockFrames) {
        ApplySampleRate();
    }
    LoadFields(b.state, [this](CStateArchive& ar) { RollBackFields(ar); });
    m_appliedFrequency = 0;
    UpdateTimingConstants();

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

// ---------------------------------------------------------- field lists ---

void CPlatform::FrameDataFields(CStateArchive& ar) {
    m_pCPU->TimerPrescaleFields(ar);
    LoopFields(ar);
}

void CPlatform::LoopFields(CStateArchive& ar) {
    // The raster's position, the instruction countdown, the mixer's, the
    // raster's, the floppy's and the AZBK's countdowns.
    CRaster::State& s = m_raster.GetState();
    // The countdowns are kept in ticks.
    double soundCount = CountToTicks(m_mixer.GetCount(), m_mixer.GetDen());
    double videoCount = CountToTicks(s.count, CRaster::kDen);
    // The floppy's and the card's are their clocks'; a machine without
    // the device keeps 0 there.
    CDeviceClock* const floppy = FindClock(false);
    CDeviceClock* const card = FindClock(true);
    double floppyCount = floppy ? floppy->CountTicks() : 0.0;
    double azbkCount = card ? card->CountTicks() : 0.0;
    ar.As<uint32_t>(s.videoAddress);  // the low 16 bits are the address
    ar.As<uint32_t>(s.hRetrace);
    ar.As<uint32_t>(s.vRetrace);
    ar.Value(s.vRetraceCount, s.line, m_countdown);
    ar.Value(soundCount, videoCount, floppyCount, azbkCount);
    if (ar.IsLoading()) {
        // Values the loop never leaves would blank the screen, stop the
        // frame interrupt, or stall or spin the loop: such a field starts
        // from the raster's start value instead. The retrace runs 64 lines.
        s.line &= 0377;
        if (s.vRetraceCount < 0 || s.vRetraceCount > 64) s.vRetraceCount = 64;
        if (m_countdown < -65536 || m_countdown > 65536) m_countdown = 0;
        m_mixer.SetCount(TicksToCount(SaneCountdown(soundCount), m_mixer.GetDen()));
        s.count = TicksToCount(SaneCountdown(videoCount), CRaster::kDen);
        if (floppy) {
            floppy->SetCountTicks(SaneCountdown(floppyCount));
        }
        if (card) {
            card->SetCountTicks(SaneCountdown(azbkCount));
        }
    }
}

void CPlatform::RollBackFields(CStateArchive& ar) {
    m_pCPU->RunStateFields(ar);
    LoopFields(ar);
    ar.Value(m_lastPC, m_baseFrequency, m_frequency, m_raster.FrameCounter(), m_heldKeyVector, StepMode);
    // The mixing block last: it is only put back at the size it had.
    m_mixer.BlockFields(ar);
}

// ------------------------------------------------------------------ save ---

bool CPlatform::SaveStateFile(const std::filesystem::path& path) {
    Host().OnStopTimers();
    SuspendCPU(false);
    bool ok = false;
    {
        CMSFManager msf;
        const ShownErrors shown(msf);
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
    const uint16_t resetBits = cpu.GetPSW() & 01400;
    if (!msf.StateBlock(MSF_CPU_REGISTERS, kMSFNoId, false, [&cpu](CStateArchive& ar) { cpu.RegisterFields(ar); })) {
        return false;
    }
    if (load) {
        cpu.SetPSW(uint16_t((cpu.GetPSW() & 0176377) | resetBits));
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
    return msf.SetBlockConfig() && FrameDataBlock(msf);
}

bool CPlatform::FrameDataBlock(CMSFManager& msf) {
    return msf.StateBlock(MSF_FRAME_DATA, kMSFNoId, false, [this](CStateArchive& ar) { FrameDataFields(ar); });
}

bool CPlatform::LoadFrameData(CMSFManager& msf) {
    MSFBlockInfo info;
    const bool have = msf.Version() >= 23 && msf.FindBlock(MSF_FRAME_DATA, kMSFNoId, info);
    m_appliedFrequency = 0;
    UpdateTimingConstants();
    if (!have || !FrameDataBlock(msf)) {
        SetLoopState(LoopState{});  // the raster's start: line 0 in vertical retrace, 64 lines to go
    }
    return true;
}

// ------------------------------------------------------------------ load ---

bool CPlatform::RestoreMachine(CMSFManager& msf) {
    const ShownErrors shown(msf);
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
