#include "core/DeviceContext.h"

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

void CDeviceContext::SetBoardUpperRom(bool hide) {
    if (CBK001001* board = m_platform.GetBoard()) {
        board->DisableUpperRom(hide);
    }
}

void CDeviceContext::SetBoardRomPages(bool hideMonitor, bool hideSystem, bool extRom) {
    if (CBK001001* board = m_platform.GetBoard()) {
        board->DisableMonitorRom(hideMonitor);
        board->DisableSystemRom(hideSystem);
        board->SelectExtRom(extRom);
    }
}

MPIDeviceID CDeviceContext::GetBoardId() {
    CBK001001* board = m_platform.GetBoard();
    return board ? board->GetDeviceID() : MPIDeviceID(MPI_NONE);
}

void CDeviceContext::AddMemoryRegion(const std::wstring& name, uint32_t address, uint32_t size, uint8_t* memory) {
    m_platform.MemoryBlocks().push_back(CPlatform::MemoryBlock{name, address, size, memory});
}
