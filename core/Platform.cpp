/*
 * Builds the emulated machine, resets and restarts it, and carries the settings into its parts.
 * AddDevice configures a device and hands it to the bus; the Get look-ups then search the bus list
 * and cache what they find until AddDevice or RemoveAllDevices clears m_lookup. Reset takes the
 * devices first and the CPU second, because the start address is read over the bus. A frequency is
 * chosen in UpdateCpuFrequency and reaches the clocks in UpdateTimingConstants, which returns
 * early unless it differs from m_appliedFrequency. Key presses go through the board to
 * KeyboardInterrupt, which raises the vector or holds it.
 */
#include "core/Platform.h"

#include <algorithm>
#include <new>
#include <typeinfo>

#include "config/BKModels.h"
#include "config/Config.h"
#include "core/BK0011.h"
#include "core/DeviceFactory.h"
#include "core/LoopCountdown.h"
#include "core/RomResolver.h"
#include "base/Host.h"
#include "base/MessageBoxes.h"
#include "base/SpinLock.h"
#include "base/StringTable.h"

CPlatform g_Platform;

namespace {
// A set bit means the search was made, not that a device was found: an absent device is cached as
// a null pointer.
enum : uint32_t { LOOKUP_BOARD = 0x1, LOOKUP_FDD = 0x4, LOOKUP_IRPS = 0x8, LOOKUP_AZBK = 0x10 };
}  // namespace

CPlatform::CPlatform() : m_pRoms(&CRomResolver::Settings()) {
    m_pCPU = std::make_unique<CCPU>(m_bus);
    if (!m_pCPU->HasCommandTable()) {
        ShowMessageBoxId(IDS_OUT_OF_MEMORY, MB_ICONERROR);
    }
    m_pDeviceContext = std::make_unique<CDeviceContext>(*this, *m_pCPU);
    // Every bus reset drops a held keyboard interrupt.
    m_pCPU->SetBusResetCallback([](void* p) { static_cast<CPlatform*>(p)->OnBusReset(); }, this);
    RemoveAllDevices();
}

CPlatform::~CPlatform() {
    // The thread goes first, since it runs the devices; the named regions go too, as they point
    // into device memory.
    StopThread();
    RemoveAllDevices();
    m_memoryBlocks.clear();
}

// ------------------------------------------------------------- devices ---

bool CPlatform::AddDevice(MPIDeviceID id) {
    std::unique_ptr<CBKMPIDevice> device;
    try {
        device = CreateDevice(id, *m_pDeviceContext);
    } catch (const std::bad_alloc&) {
        return false;
    }
    if (!device) {
        return false;
    }
    // The kind bits are set before Configure runs, so the old set is kept to undo them if the
    // device is refused.
    const uint32_t flags = m_deviceFlags;
    m_deviceFlags |= DeviceKindBits(id);
    device->SetRomResolver(*m_pRoms);
    device->SetErrorHandler(ShowErrorText);  // what the device reports, the platform shows
    // A device that failed here has said so and stays in the list, unless
    // it has not even the memory it runs in.
    if (!device->Configure() && device->MemoryFailed()) {
        m_deviceFlags = flags;
        return false;
    }
    // A timed device's clock joins the loop's table with the period of the
    // clock the machine runs at.
    if (CDeviceClock* clock = device->Clock()) {
        // m_appliedFrequency is -1 until timing is first computed, and until then the current
        // frequency serves instead. This happens before the move below, which empties the device
        // pointer.
        clock->SetFrequency(m_appliedFrequency > 0 ? m_appliedFrequency : GetCurrentFrequency());
    }
    m_bus.AddDevice(std::move(device));
    m_lookup = 0;  // the new device may be the board, controller or card asked for next
    return true;
}

bool CPlatform::CreateMachine(int index) {
    m_deviceFlags = 0;
    m_memoryBlocks.clear();
    if (index < 0 || index >= kBKModelCount) {
        return false;
    }
    const BKModelEntry& model = g_BKModels[index];
    g_Config.modelIndex = index;
    g_Config.modelName = std::wstring(model.name);
    // Only the board decides the result. An add-on or serial line that cannot be added leaves a
    // machine without it, and the call still succeeds.
    if (!AddDevice(model.boardId)) {
        return false;
    }
    if (model.addonId != 0) {
        AddDevice(model.addonId);
    }
    if (g_Config.enableIRPSDevice) {
        AddDevice(MPI_IRPS);
    }
    return true;
}

// The cached pointers refer to devices the bus owns, so they are dropped with them; clearing
// m_lookup makes the next look-up search again.
void CPlatform::RemoveAllDevices() {
    m_bus.RemoveAllDevices();
    m_lookup = 0;
    m_pBoard = nullptr;
    m_boardIsBK10 = false;
    m_boardIsBK11 = false;
    m_pFDD = nullptr;
    m_pFloppyLink = nullptr;
    m_pFloppyClock = nullptr;
    m_pIRPS = nullptr;
    m_pSerialLink = nullptr;
    m_pAZBK = nullptr;
    m_pAZBKLink = nullptr;
    m_pAZBKClock = nullptr;
}

CBK001001* CPlatform::GetBoard() {
    if (!(m_lookup & LOOKUP_BOARD)) {
        m_pBoard = nullptr;
        for (size_t i = 0; i < m_bus.GetDeviceCount(); ++i) {
            CBKMPIDevice* d = m_bus.GetDevice(i);
            // The class is a single bit of the id: 0x103 & 0x100 is set, while 0x1001, the AZBK
            // card, gives 0.
            if (d && (d->GetDeviceID() & MPI_CLASS_BOARD)) {
                m_pBoard = dynamic_cast<CBK001001*>(d);
                // The cast also accepts the BK-0011 boards, so typeid is compared to tell the
                // exact class.
                m_boardIsBK10 = m_pBoard && (typeid(*m_pBoard) == typeid(CBK001001) || typeid(*m_pBoard) == typeid(CBK0010));
                m_boardIsBK11 = m_pBoard && (typeid(*m_pBoard) == typeid(CBK0011M) || typeid(*m_pBoard) == typeid(CBK0011));
                break;
            }
        }
        m_lookup |= LOOKUP_BOARD;
    }
    return m_pBoard;
}

CBKMPIDevice* CPlatform::GetFDD() {
    if (!(m_lookup & LOOKUP_FDD)) {
        m_pFDD = nullptr;
        m_pFloppyLink = nullptr;
        m_pFloppyClock = nullptr;
        for (size_t i = 0; i < m_bus.GetDeviceCount(); ++i) {
            CBKMPIDevice* d = m_bus.GetDevice(i);
            if (d && (d->GetDeviceID() & MPI_CLASS_FDD)) {
                m_pFloppyLink = dynamic_cast<CFloppyLink*>(d);
                // A controller without the floppy interface counts as absent, so a non-null m_pFDD
                // guarantees a non-null m_pFloppyLink.
                m_pFDD = m_pFloppyLink ? d : nullptr;
                m_pFloppyClock = m_pFloppyLink ? d->Clock() : nullptr;
                break;
            }
        }
        m_lookup |= LOOKUP_FDD;
    }
    return m_pFDD;
}

// Searches the bus directly instead of the cache, so it can be const and serve GetLoopState. card
// picks the AZBK card, otherwise the floppy controller; the result is null also for a device that
// has no clock.
CDeviceClock* CPlatform::FindClock(bool card) const {
    for (size_t i = 0; i < m_bus.GetDeviceCount(); ++i) {
        CBKMPIDevice* d = m_bus.GetDevice(i);
        if (d && (card ? d->GetDeviceID() == MPI_AZBK : (d->GetDeviceID() & MPI_CLASS_FDD) != 0)) {
            return d->Clock();
        }
    }
    return nullptr;
}

CBKMPIDevice* CPlatform::GetIRPS() {
    if (!(m_lookup & LOOKUP_IRPS)) {
        m_pIRPS = nullptr;
        m_pSerialLink = nullptr;
        for (size_t i = 0; i < m_bus.GetDeviceCount(); ++i) {
            CBKMPIDevice* d = m_bus.GetDevice(i);
            if (d && d->GetDeviceID() == MPI_IRPS) {
                // Unlike in the floppy and AZBK look-ups, the device is kept even if the cast
                // gives null, so m_pSerialLink needs its own test.
                m_pIRPS = d;
                m_pSerialLink = dynamic_cast<CSerialLink*>(d);
                break;
            }
        }
        m_lookup |= LOOKUP_IRPS;
    }
    return m_pIRPS;
}

CBKMPIDevice* CPlatform::GetAZBK() {
    if (!(m_lookup & LOOKUP_AZBK)) {
        m_pAZBK = nullptr;
        m_pAZBKLink = nullptr;
        m_pAZBKClock = nullptr;
        for (size_t i = 0; i < m_bus.GetDeviceCount(); ++i) {
            CBKMPIDevice* d = m_bus.GetDevice(i);
            if (d && d->GetDeviceID() == MPI_AZBK) {
                m_pAZBKLink = dynamic_cast<CAZBKLink*>(d);
                m_pAZBK = m_pAZBKLink ? d : nullptr;
                m_pAZBKClock = m_pAZBKLink ? d->Clock() : nullptr;
                break;
            }
        }
        m_lookup |= LOOKUP_AZBK;
    }
    return m_pAZBK;
}

// ----------------------------------------------------- reset, restart ---

bool CPlatform::ResetMachine() {
    StepMode.store(StepKind::Run);
    for (size_t i = 0; i < m_bus.GetDeviceCount(); ++i) {
        CBKMPIDevice* d = m_bus.GetDevice(i);
        // The first device that fails ends the reset, leaving the later ones and the CPU as they
        // were.
        if (d && !d->Reset(g_Config.cpuStartAddress)) {
            return false;
        }
    }
    SetLoopState(LoopState{});
    m_lastPC = 0177777;
    m_raster.SetFrameCount(0);
    m_appliedFrequency = 0;
    UpdateTimingConstants();
    if (m_mixer.GetBlockFrames() == 0) {
        ApplySampleRate();  // the loop never runs without its mixing block
    }

    CCPU& cpu = *m_pCPU;
    cpu.ResetCore();
    cpu.BusReset();
    cpu.SetPSW(0340);
    uint16_t start = 0;
    try {
        start = cpu.ReadWord(0177716);
    } catch (const CExceptionHalt&) {
        start = 0;  // no board answers: the machine starts at 0 and traps
    }
    // Only the high byte gives the start address: 0100200 read here starts the CPU at 0100000.
    cpu.SetPC(start & 0177400);

    Host().OnResetKeyboard(true);
    GetFDD();
    if (m_pFloppyLink) {
        m_pFloppyLink->AttachFromConfig();
    }
    return true;
}

// Does nothing to a machine without a board or not running, apart from ending stepping. a16m is a
// request on entry and is cleared once the restart is done; an early return leaves it as it was.
void CPlatform::RestartMachine(bool& a16m, bool startAt100000) {
    StepMode.store(StepKind::Run);
    CBK001001* board = GetBoard();
    if (!board || !IsRunning()) {
        return;
    }
    if (m_pScriptRunner) {
        m_pScriptRunner->StopScript();
    }
    SuspendCPU(true);
    // The SMK512 always, the A16M when asked, go back to mode 7, page 0
    // before the board restarts the CPU through them.
    GetFDD();
    const MPIDeviceID fdd = m_pFDD ? m_pFDD->GetDeviceID() : MPIDeviceID(MPI_NONE);
    // With no controller the id is MPI_NONE, so paged implies that m_pFloppyLink is set.
    const bool paged = fdd == MPI_FDD_SMK512 || (fdd == MPI_FDD_A16M && a16m);
    if (paged) {
        m_pFloppyLink->RestartPaging();
    }
    // Otherwise, with the AZBK card the processor restarts in the card's
    // ROM: the card's restart flag makes 0177716 give the start address
    // 0170000.
    CAZBKLink* card = !paged && GetAZBK() ? m_pAZBKLink : nullptr;
    if (card) {
        card->SetRestartFlag(true);
    }
    board->Restart(startAt100000 ? 040000 : 0);
    if (card) {
        card->RestartRegisters();
        card->SetRestartFlag(false);
    }
    Host().OnResetKeyboard(true);
    a16m = false;
    if (!IsRunning()) {
        RunUntil(-1);
        SpinLockAcquire(m_runFlag);
        Wake();
    }
    if (g_Config.pauseCPUAfterStart) {
        BreakIntoDebugger();
    }
}

// ---------------------------------------------------- frequency, timing ---

CPlatform::LoopState CPlatform::GetLoopState() const {
    const CRaster::State& r = m_raster.GetState();
    LoopState s;
    s.countdown = m_countdown;
    // The clocks count in fractions of a tick that differ between them; the state holds ticks, so
    // it does not depend on the sample rate in use.
    s.videoCount = CountToTicks(r.count, CRaster::kDen);
    s.soundCount = CountToTicks(m_mixer.GetCount(), m_mixer.GetDen());
    if (const CDeviceClock* c = FindClock(false)) {
        s.floppyCount = c->CountTicks();
    }
    if (const CDeviceClock* c = FindClock(true)) {
        s.azbkCount = c->CountTicks();
    }
    s.videoAddress = r.videoAddress;
    s.hRetrace = r.hRetrace;
    s.vRetrace = r.vRetrace;
    s.vRetraceCount = r.vRetraceCount;
    s.line = r.line;
    return s;
}

void CPlatform::SetLoopState(const LoopState& s) {
    m_countdown = s.countdown;
    m_mixer.SetCount(TicksToCount(s.soundCount, m_mixer.GetDen()));
    if (CDeviceClock* c = FindClock(false)) {
        c->SetCountTicks(s.floppyCount);
    }
    if (CDeviceClock* c = FindClock(true)) {
        c->SetCountTicks(s.azbkCount);
    }
    CRaster::State r;
    r.count = TicksToCount(s.videoCount, CRaster::kDen);
    r.videoAddress = s.videoAddress;
    r.hRetrace = s.hRetrace;
    r.vRetrace = s.vRetrace;
    r.vRetraceCount = s.vRetraceCount;
    r.line = s.line;
    m_raster.SetState(r);
}

void CPlatform::UpdateCpuFrequency() {
    const int32_t f = g_Config.cpuFrequency.load();
    // Zero in the settings means the machine's own base frequency; other values are clamped, so -5
    // becomes 1. The clocks change only at the next UpdateTimingConstants.
    SetCurrentFrequency(f == 0 ? m_baseFrequency : std::clamp(f, kMinFrequency, kMaxFrequency));
}

void CPlatform::UpdateTimingConstants() {
    const int32_t f = GetCurrentFrequency();
    if (f == m_appliedFrequency) {
        return;
    }
    m_appliedFrequency = f;
    const double fd = f > 0 ? double(f) : 1.0;
    const int r = g_Config.soundSampleRate > 0 ? g_Config.soundSampleRate : 44100;
    m_tickPeriod.store(1.0 / fd, std::memory_order_relaxed);
    // Each period is a whole number of its clock's units (LoopCountdown.h).
    const int64_t hz = f > 0 ? f : 1;
    // The raster counts in units of 1/750000 tick, so hz units are hz / 750000 ticks: at 3000000
    // Hz a video word takes 4 ticks.
    m_videoPer.store(hz, std::memory_order_relaxed);
    for (size_t i = 0; i < m_bus.GetDeviceCount(); ++i) {
        if (CDeviceClock* c = m_bus.GetDevice(i) ? m_bus.GetDevice(i)->Clock() : nullptr) {
            c->SetFrequency(hz);
        }
    }
    m_mixer.SetDen(r);
    // At 3000000 Hz and 44100 samples a second a sample is about 68.03 ticks; kept as 3000000
    // units of 1/44100 tick it is exact, and no rounding builds up.
    m_samplePer.store(hz, std::memory_order_relaxed);
}

int CPlatform::GetStepCountFromModifiers(unsigned modifiers) {
    static const int steps[8] = {
        1000,     // none
        1,        // Shift
        10,       // Ctrl
        100,      // Ctrl+Shift
        1000000,  // Alt
        10000,    // Alt+Shift
        100000,   // Alt+Ctrl
        0,        // Alt+Ctrl+Shift
    };
    // Shift is 1, Ctrl 2 and Alt 4, so Ctrl+Shift gives index 3 and 100 steps. The mask drops
    // other bits.
    return steps[modifiers & 7];
}

int CPlatform::GetStepCountFromModifiers() const { return GetStepCountFromModifiers(Host().ModifierKeys()); }

// ----------------------------------------------------------- sound set-up ---

void CPlatform::ApplySampleRate() {
    const int rate = g_Config.soundSampleRate > 0 ? g_Config.soundSampleRate : 44100;
    // Without an audio output the block is 40 ms: 44100 / 25 = 1764 frames.
    const int n = m_pAudio ? m_pAudio->SetSampleRate(rate) : rate / 25;
    if (m_pSpeaker) {
        m_pSpeaker->ReInit(g_Config);
    }
    for (CSoundSourceLink* s : {static_cast<CSoundSourceLink*>(m_pCovox), m_pMenestrel}) {
        if (s) {
            s->ReInit(g_Config);
        }
    }
    if (m_pAY) {
        for (int i = 0; i < 2; ++i) {
            if (CSoundSourceLink* chip = m_pAY->GetChip(i)) {
                chip->ReInit(g_Config);
            }
        }
    }
    try {
        m_mixer.SetBlockFrames(n);
    } catch (const std::bad_alloc&) {
        ShowMessageBoxId(IDS_OUT_OF_MEMORY, MB_ICONERROR);
    }
    m_mixer.RestartBlock();
    Host().OnSampleRateChanged(n);
    UpdateCpuFrequency();
    // The ticks per sample follow the new rate at once: the frame's timer
    // recomputes the periods only when the frequency changes, and samples
    // made at the old rate would run the machine fast or slow against the
    // output that paces it.
    m_appliedFrequency = 0;
    UpdateTimingConstants();
}

// Reaches past sound: the palette and the bus devices' own settings are refreshed as well. Unlike
// ApplySampleRate, it calls ApplySettings on the sources rather than ReInit, and the periods are
// not recomputed.
void CPlatform::ApplySoundConfig() {
    if (CBK001001* board = GetBoard()) {
        board->ApplyPalette();
    }
    // The sound devices' switches: enabled, filter, DC correction, stereo.
    for (CSoundSourceLink* s : {static_cast<CSoundSourceLink*>(m_pSpeaker), m_pCovox, m_pMenestrel}) {
        if (s) {
            s->ApplySettings(g_Config);
        }
    }
    if (m_pAY) {
        m_pAY->ApplySettings(g_Config);
    }
    // The bus devices take what they keep of the settings again.
    for (size_t i = 0; i < m_bus.GetDeviceCount(); ++i) {
        m_bus.GetDevice(i)->TakeSettings();
    }
    // The tape plays and records at the output rate.
    if (m_pTape) {
        m_pTape->SetSampleRate(g_Config.soundSampleRate > 0 ? g_Config.soundSampleRate : 44100);
    }
    m_mixer.RestartBlock();
    // A source switched on or off changes what a steady mix holds.
    m_mixer.Recheck();
}

// ---------------------------------------------------------- CPU settings ---

void CPlatform::ApplyCpuOptions() {
    CPUOptions o;
    o.emulateFPU = g_Config.emulateFPUInstructionsSet;
    o.emulateFIS = g_Config.emulateFISInstructionsSet;
    o.emulateEIS = g_Config.emulateEISInstructionsSet;
    o.emulate177702 = g_Config.emulate177702Behavior;
    o.emulateCBug = g_Config.emulateCBug;
    o.emulateVM1G = g_Config.emulateCPU1801VM1G;
    m_pCPU->SetOptions(o);
}

void CPlatform::RebuildCpuTable() {
    // The options go in first, so the new table is built with them in force.
    ApplyCpuOptions();
    m_pCPU->ReleaseCommandTable();
    if (!m_pCPU->CreateCommandTable()) {
        ShowMessageBoxId(IDS_OUT_OF_MEMORY, MB_ICONERROR);
    }
}

void CPlatform::BindSettings() {
    g_Config.SetCpuTableRebuildHook([this] { RebuildCpuTable(); });
}

// ---------------------------------------------------------------- keyboard ---

void CPlatform::KeyboardInterrupt(uint16_t vector) {
    CBK001001* board = GetBoard();
    if (board && (board->GetKeyStatus() & 0100)) {
        m_heldKeyVector.store(vector, std::memory_order_relaxed);  // masked: held, the newest wins
        return;
    }
    // This key switches the card's video mode in addition to the interrupt, which is still raised
    // below.
    if (GetAZBK() && vector == 0274 && board && board->GetKeyData() == 017) {
        m_pAZBKLink->ToggleVideoMode();
    }
    m_pCPU->RequestInterrupt(vector);
    // An interrupt that goes through also discards an older held vector, so that one is not
    // delivered late.
    m_heldKeyVector.store(0, std::memory_order_relaxed);
}

void CPlatform::PressKey(uint8_t code, bool ar2) {
    CBK001001* board = GetBoard();
    // PutKey is true only when the ready bit was clear, so a key pressed before the last one was
    // read raises no second interrupt. ar2 picks vector 0274 instead of 060.
    if (board && board->PutKey(code)) {
        KeyboardInterrupt(ar2 ? 0274 : 060);
    }
}

void CPlatform::ReleaseKeys() {
    // A vector held by the mask is kept: releasing the key does not cancel it.
    if (CBK001001* board = GetBoard()) {
        board->SetNoKeyHeld(true);
    }
}
