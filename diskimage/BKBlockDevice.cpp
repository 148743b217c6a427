/*
 * Chooses a store for a drive or an image file, or takes one ready-made, then forwards block
 * transfers, size queries and rewinds to it; with no store held, these report failure.
 */
#include "diskimage/BKBlockDevice.h"

bool CBKBlockDevice::Open(const std::filesystem::path& name, bool write) {
    std::unique_ptr<CBlockStore> store;
    unsigned drive = 0;
    // A name that parses as a drive is never retried as an image file, so `write` has no effect on
    // this branch.
    if (ParseFloppyDriveName(name, drive)) {
        // A real drive is always opened for reading and writing; without
        // the raw driver it cannot be opened at all.
        if (FloppyDriveOpener opener = GetFloppyDriveOpener()) {
            if (std::unique_ptr<CRawFloppyDrive> raw = opener(drive, name, m_Geometry))
                store = std::make_unique<CDriveBlockStore>(std::move(raw), m_Geometry);
        }
    } else {
        store = CFileBlockStore::Open(name, write);
    }
    // Leaving before the members change keeps a store and name already held usable after a failed
    // open.
    if (!store) return false;
    m_pStore = std::move(store);
    m_Name = name;
    return true;
}

bool CBKBlockDevice::Attach(std::unique_ptr<CBlockStore> store, const std::filesystem::path& name) {
    if (!store) return false;
    m_pStore = std::move(store);
    m_Name = name;
    return true;
}

bool CBKBlockDevice::ReadBlocks(void* buffer, uint32_t first, uint32_t count) {
    return m_pStore && m_pStore->ReadBlocks(buffer, first, count);
}

bool CBKBlockDevice::WriteBlocks(const void* buffer, uint32_t first, uint32_t count) {
    return m_pStore && m_pStore->WriteBlocks(buffer, first, count);
}

// An empty image gives 0, so -1 stays distinct from it.
int64_t CBKBlockDevice::GetSizeBytes() { return m_pStore ? m_pStore->GetSizeBytes() : -1; }

bool CBKBlockDevice::Rewind() { return m_pStore && m_pStore->Rewind(); }
