// Gorvath's readers of the AltPro and Samara partition tables on images of
// any contents, with and without an HDI header in front. Whatever the
// table says, the readers stay inside their sectors and report a count the
// layout can hold.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "fuzz/ScratchFile.h"
#include "diskimage/HddFile.h"
#include "diskimage/HddImage.h"

using fuzz::Check;

// The first byte chooses whether the image counts as having an HDI header
// (bit 0), which format the record holds before the Samara reader runs
// (bit 1), and how the rest of the input becomes the image (bit 2):
//   clear: the input is the image as it is, usually too short for a table;
//   set:   the input as the controller sees it, after the inverting bus:
//          its first 512 bytes are the AltPro table (disk sector 7), the
//          next 512 the Samara table (disk sector 1), the rest follows from
//          disk sector 9 on, where Samara starts may point; every other
//          sector up to there reads as zeros.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > 64 * kSectorSize) return 0;
    const uint8_t mode = data[0];
    ++data;
    --size;
    const unsigned header = mode & 1;
    std::vector<uint8_t> disk;
    if (mode & 4) {
        const auto place = [&](size_t sector, const uint8_t* from, size_t n) {
            const size_t at = (header + sector) * kSectorSize;
            if (disk.size() < at + n) disk.resize(at + n, 0xFF);
            for (size_t i = 0; i < n; ++i) disk[at + i] = static_cast<uint8_t>(~from[i]);
        };
        disk.assign((header + 9) * kSectorSize, 0xFF);
        const size_t altPro = std::min(size, kSectorSize);
        place(kAltProTableSector, data, altPro);
        const size_t samara = std::min(size - altPro, kSectorSize);
        place(kSamaraTableSector, data + altPro, samara);
        place(9, data + altPro + samara, size - altPro - samara);
        data = disk.data();
        size = disk.size();
    }
    const char* file = fuzz::WriteScratchFile("hddtables-fuzz", data, size);
    CHddFile image;
    Check(image.Open(file, CHddFile::Mode::Read));

    HddImageInfo base;
    base.isHdi = mode & 1;

    HddImageInfo altPro = base;
    const bool isAltPro = ReadAltProTable(image, altPro);
    if (altPro.error == 0) {
        Check(altPro.partitionCount >= 0 && altPro.partitionCount <= 255);
        Check(altPro.heads <= 0xFF);
    }
    if (isAltPro) {
        Check(altPro.error == 0 && altPro.partitionCount <= kAltProMaxPartitions);
        uint8_t table[kSectorSize];
        Check(image.Seek(SectorOffset(altPro, kAltProTableSector)));
        Check(image.Read(table, kSectorSize) == static_cast<int64_t>(kSectorSize));
        InvertSector(table);
        for (int i = 0; i < altPro.partitionCount; ++i) {
            const AltProEntry e = GetAltProEntry(table, i);
            Check(e.head < 16 && e.cylinder < 4096);
        }
    }

    HddImageInfo samara = base;
    samara.format = (mode & 2) ? HDD_FORMAT_SAMARA : HDD_FORMAT_ALTPRO;
    const bool isSamara = ReadSamaraTable(image, samara);
    if (isSamara && samara.error == 0 && samara.format == HDD_FORMAT_SAMARA) {
        Check(samara.partitionCount >= 0 && samara.partitionCount <= kSamaraMaxPartitions);
        Check(samara.heads >= 1 && samara.heads <= 256);
        // Every partition counted has its header where the table says.
        uint8_t table[kSectorSize], sector[kSectorSize];
        Check(image.Seek(SectorOffset(samara, kSamaraTableSector)));
        Check(image.Read(table, kSectorSize) == static_cast<int64_t>(kSectorSize));
        InvertSector(table);
        for (int i = 0; i < samara.partitionCount; ++i) {
            Check(image.Seek(SectorOffset(samara, GetSamaraStart(table, i))));
            Check(image.Read(sector, kSectorSize) == static_cast<int64_t>(kSectorSize));
            InvertSector(sector);
            Check(DecodeSamaraHeader(sector).drive == i + 2);
        }
    }
    if (samara.error == -1) Check(!isSamara || samara.format == HDD_FORMAT_SAMARA);
    return 0;
}
