#include "diskimage/RawFloppyDrive.h"

#include <atomic>
#include <string>

namespace {
std::atomic<FloppyDriveOpener> g_FloppyDriveOpener{nullptr};
}

FloppyDriveOpener SetFloppyDriveOpener(FloppyDriveOpener opener) { return g_FloppyDriveOpener.exchange(opener); }

FloppyDriveOpener GetFloppyDriveOpener() { return g_FloppyDriveOpener.load(); }

bool ParseFloppyDriveName(const std::filesystem::path& name, unsigned& driveNumber) {
    static constexpr std::string_view prefix = "/dev/fd";
    const std::string& s = name.native();
    if (s.size() <= prefix.size() || s.size() > prefix.size() + 2 || s.compare(0, prefix.size(), prefix) != 0)
        return false;
    unsigned n = 0;
    for (size_t i = prefix.size(); i < s.size(); ++i) {
        if (s[i] < '0' || s[i] > '9') return false;
        n = n * 10 + unsigned(s[i] - '0');
    }
    driveNumber = n;
    return true;
}

BKChs LbaToChs(const BKDiskGeometry& geometry, uint32_t block) {
    const uint32_t perCylinder = uint32_t(geometry.heads) * geometry.sectors;
    if (perCylinder == 0) return {0, 0, 1};
    const uint32_t r = block % perCylinder;
    return {block / perCylinder, r / geometry.sectors, r % geometry.sectors + 1};
}

int64_t CDriveBlockStore::GetSizeBytes() {
    return int64_t(m_Geometry.cylinders) * m_Geometry.heads * m_Geometry.sectors * kBKBlockSize;
}

bool CDriveBlockStore::ReadBlocks(void* buffer, uint32_t first, uint32_t count) {
    return Transfer<false>(static_cast<uint8_t*>(buffer), first, count);
}

bool CDriveBlockStore::WriteBlocks(const void* buffer, uint32_t first, uint32_t count) {
    return Transfer<true>(static_cast<const uint8_t*>(buffer), first, count);
}

// One seek per cylinder, then one READ DATA (WRITE DATA) per sector. The
// position advances after every sector, the last one included, so a
// transfer that ends on the last sector of a cylinder leaves the heads on
// the next one; ending on the last sector of cylinder 82 seeks cylinder 83,
// which a BK drive still has. A further step is refused. Seek results are
// not checked: a sector read after a failed seek fails on its own (the
// sector ID names the cylinder), and the seek after the last sector must
// not spoil a finished transfer.
template <bool Write, typename Buffer>
bool CDriveBlockStore::Transfer(Buffer* buffer, uint32_t first, uint32_t count) {
    const BKChs chs = LbaToChs(m_Geometry, first);
    // A start beyond the last cylinder would wrap in the one-byte cylinder
    // of the command and reach a wrong track.
    if (chs.cylinder > m_Geometry.cylinders) return false;

    FdRwParams p;
    p.phead = uint8_t(chs.head);
    p.cyl = uint8_t(chs.cylinder);
    p.head = uint8_t(chs.head);
    p.sector = uint8_t(chs.sector);
    const size_t length = size_t(128) << p.size;

    m_pDrive->Seek(p.cyl);
    for (uint32_t i = 0; i < count; ++i) {
        p.eot = uint8_t(p.sector + 1);
        p.phead = p.head;
        bool ok;
        if constexpr (Write)
            ok = m_pDrive->WriteSector(p, buffer, length);
        else
            ok = m_pDrive->ReadSector(p, buffer, length);
        if (!ok) return false;
        buffer += length;
        if (++p.sector > m_Geometry.sectors) {
            p.sector = 1;
            if (++p.head >= m_Geometry.heads) {
                p.head = 0;
                if (p.cyl >= m_Geometry.cylinders) return false;
                ++p.cyl;
                m_pDrive->Seek(p.cyl);
            }
        }
    }
    return true;
}
