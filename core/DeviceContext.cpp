/*
 * Passes a device's calls on to the platform or, where a ROM or RAM switch is meant, to the board
 * the platform currently has. No state is kept here beyond the references taken at construction.
 * The board is looked up again at each call, so a device may call while there is none: the
 * switches then do nothing.
 */
#include "core/DeviceContext.h"

#include "config/Config.h"
#include "core/Platform.h"

uint8_t CDeviceContext::PeekByte(uint16_t addr) const { return m_platform.PeekByte(addr); }
uint16_t CDeviceContext::PeekWord(uint16_t addr) const { return m_platform.PeekWord(addr); }
void CDeviceContext::PokeWord(uint16_t addr, uint16_t value) { m_platform.PokeWord(addr, value); }
uint8_t CDeviceContext::BusReadByte(uint16_t addr, int& wait) { return m_platform.BusReadByte(addr, wait); }
void CDeviceContext::BusWriteByte(uint16_t addr, uint8_t value, int& wait) {
    m_platform.BusWriteByte(addr, value, wait);
}
uint16_t CDeviceContext::BusReadWord(uint16_t addr, int& wait) { return m_platform.BusReadWord(addr, wait); }
void CDeviceContext::BusWriteWord(uint16_t addr, uint16_t value, int& wait) {
    m_platform.BusWriteWord(addr, value, wait);
}

void CDeviceContext::SetBoardFrequency(int32_t hz) {
    m_platform.SetBaseFrequency(hz);
    m_platform.SetCurrentFrequency(hz);
}

void CDeviceContext::SetBoardUpperRom(bool hide) {
    if (CBK001001* board = m_platform.GetBoard()) {
        board->DisableUpperRom(hide);
    }
}

// All three states are written at every call. To change the extra ROM and leave the other two as
// they are, use SelectBoardExtRom.
void CDeviceContext::SetBoardRomPages(bool hideMonitor, bool hideSystem, bool extRom) {
    if (CBK001001* board = m_platform.GetBoard()) {
        board->DisableMonitorRom(hideMonitor);
        board->DisableSystemRom(hideSystem);
        board->SelectExtRom(extRom);
    }
}

void CDeviceContext::SelectBoardExtRom(bool on) {
    if (CBK001001* board = m_platform.GetBoard()) {
        board->SelectExtRom(on);
    }
}

void CDeviceContext::SetBoardLowRam(bool on) {
    // UpdateRamMap takes no argument, so the new state has to be in the settings before the call.
    // The flag is stored even without a board.
    g_Config.lowRamFlag.store(on, std::memory_order_relaxed);
    if (CBK001001* board = m_platform.GetBoard()) {
        board->UpdateRamMap();
    }
}

MPIDeviceID CDeviceContext::GetBoardId() {
    CBK001001* board = m_platform.GetBoard();
    return board ? board->GetDeviceID() : MPIDeviceID(MPI_NONE);
}

void CDeviceContext::DropHeldKeyboardInterrupt() { m_platform.DropHeldKeyboardVector(); }

void CDeviceContext::ReleaseHeldKeyboardInterrupt() {
    // A vector of 0 means that nothing is held, so no interrupt is asked for.
    if (const uint16_t held = m_platform.GetHeldKeyboardVector()) {
        m_platform.KeyboardInterrupt(held);
    }
}

void CDeviceContext::ScreenPageMoved() { m_platform.ScreenPageMoved(); }

CScreenLink* CDeviceContext::Screen() const { return m_platform.GetScreen(); }
CSpeakerLink* CDeviceContext::Speaker() const { return m_platform.GetSpeaker(); }
CSoundSourceLink* CDeviceContext::Covox() const { return m_platform.GetCovox(); }
CSoundSourceLink* CDeviceContext::Menestrel() const { return m_platform.GetMenestrel(); }
CAYPairLink* CDeviceContext::AYPair() const { return m_platform.GetAYPair(); }
CRomRoutineLink* CDeviceContext::RomRoutines() const { return m_platform.GetRomRoutines(); }

void CDeviceContext::SoundChanged() { m_platform.Mixer().Recheck(); }

// Every link is handed over, null ones included: a partly filled SoundLinks disconnects the rest.
// These are plain pointers, so their owner must take them back before destroying the objects.
void CDeviceContext::ConnectSound(const SoundLinks& links) {
    m_platform.SetAudioOut(links.audio);
    m_platform.SetSpeaker(links.speaker);
    m_platform.SetCovox(links.covox);
    m_platform.SetMenestrel(links.menestrel);
    m_platform.SetAYPair(links.ay);
    m_platform.SetTape(links.tape);
}

bool CDeviceContext::IsRunning() const { return m_platform.IsRunning(); }


// Appends without looking for an equal entry, so a region added twice is listed twice. The memory
// stays the caller's.
void CDeviceContext::AddMemoryRegion(const std::wstring& name, uint32_t address, uint32_t size, uint8_t* memory) {
    m_platform.MemoryBlocks().push_back(CPlatform::MemoryBlock{name, address, size, memory});
}
