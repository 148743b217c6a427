#include "diskimage/DiskProbe.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string_view>

namespace {

using Block = std::array<uint8_t, kBKBlockSize>;

// Little-endian word at a byte offset of a block (offsets need not be even:
// the FAT boot sector has words at odd offsets).
uint16_t Word(const Block& b, size_t offset) { return uint16_t(b[offset] | (b[offset + 1] << 8)); }

bool Has(const Block& b, size_t offset, std::string_view text) {
    return std::memcmp(b.data() + offset, text.data(), text.size()) == 0;
}

// The outcome of one recognition test on the blocks after the boot block.
enum class Test { No, Yes, ReadFailed };

class CProbe {
public:
    CProbe(CBKBlockDevice& device, uint32_t base) : m_Device(device), m_Base(base) {}

    // Block base + rel; fails also when the sum leaves the 32-bit block range.
    bool Read(Block& out, uint64_t rel) {
        const uint64_t n = uint64_t(m_Base) + rel;
        return n <= UINT32_MAX && m_Device.ReadBlocks(out.data(), uint32_t(n), 1);
    }

    CBKBlockDevice& m_Device;
    uint32_t m_Base;
};

// MicroDOS, MKDOS, AO-DOS and NORD share the catalogue of MicroDOS: the
// marker 0123456 at 0400 and the block count at 0466. When the boot block
// names no system, the catalogue records tell AO-DOS (empty-file records)
// from NORD (directory marks).
DISK_OS_TYPE MicroDosFamily(CProbe& probe, const Block& b0) {
    if ((b0[4] == 0x1A && (Word(b0, 6) == 0x100 || Word(b0, 6) == 0x200)) || Has(b0, 4, " AO-DOS "))
        return DISK_OS_TYPE::AODOS;
    if (Has(b0, 4, "NORD ") || Has(b0, 0240, "BY DRUMAL")) return DISK_OS_TYPE::NORD;
    if (Word(b0, 0402) == 051414) return DISK_OS_TYPE::MKDOS;

    constexpr size_t catalogueBlocks = 10;
    constexpr size_t recordSize = 24;
    constexpr size_t firstRecord = 0500;
    std::array<uint8_t, catalogueBlocks * kBKBlockSize> cat;
    const uint64_t first = uint64_t(probe.m_Base);
    if (first > UINT32_MAX || !probe.m_Device.ReadBlocks(cat.data(), uint32_t(first), catalogueBlocks))
        return DISK_OS_TYPE::READ_ERROR;
    // The record count comes from the disk; only records that lie within
    // the ten catalogue blocks are looked at.
    size_t n = size_t(cat[030] | (cat[031] << 8));
    n = std::min(n, (cat.size() - firstRecord) / recordSize);
    bool dirMarks = false, emptyFiles = false;
    for (size_t i = 0; i < n; ++i) {
        const uint8_t* r = cat.data() + firstRecord + i * recordSize;
        if (r[2] == 0177)
            dirMarks = true;
        else if (r[2] != 0 && (r[022] | (r[023] << 8)) == 0)
            emptyFiles = true;
    }
    if (dirMarks && !emptyFiles) return DISK_OS_TYPE::NORD;
    if (emptyFiles && !dirMarks) return DISK_OS_TYPE::AODOS;
    return DISK_OS_TYPE::MICRODOS;
}

// The RT-11 bootstrap prints "?BOOT-" or "?QUBOOT-" messages; the text may
// be in either case.
bool HasRt11BootText(const Block& b) {
    auto matchAt = [&](size_t at, std::string_view text) {
        for (size_t i = 0; i < text.size(); ++i) {
            uint8_t c = b[at + i];
            if (c >= 'a' && c <= 'z') c = uint8_t(c - 'a' + 'A');
            if (c != uint8_t(text[i])) return false;
        }
        return true;
    };
    for (size_t at = 0; at <= kBKBlockSize - 7; ++at)
        if (matchAt(at, "?BOOT-")) return true;
    for (size_t at = 0; at <= kBKBlockSize - 9; ++at)
        if (matchAt(at, "?QUBOOT-")) return true;
    return false;
}

// The RT-11 segmented directory: the home block (block 1) names the first
// directory block; segments are two blocks each, numbered from 1, chained
// by their "next segment" words. At most 31 segments exist, so the walk is
// bounded however the chain points.
Test Rt11Directory(CProbe& probe, uint64_t totalBlocks) {
    Block home;
    if (!probe.Read(home, 1)) return Test::ReadFailed;
    uint32_t first = Word(home, 0724);
    if (first == 0 || first > 255) first = 6;
    if (first >= totalBlocks) return Test::No;

    Block seg;
    uint32_t s = 1, visited = 0;
    uint32_t segTotal0 = 0, highest0 = 0, extra0 = 0;
    for (;;) {
        if (!probe.Read(seg, uint64_t(first) + 2 * (s - 1))) return Test::ReadFailed;
        const uint32_t segTotal = Word(seg, 0), next = Word(seg, 2), highest = Word(seg, 4);
        const uint32_t extra = Word(seg, 6), dataBlock = Word(seg, 8);
        ++visited;
        if (visited == 1) {
            if (segTotal > 31 || highest > segTotal || extra > 252) return Test::No;
            segTotal0 = segTotal;
            highest0 = highest;
            extra0 = extra;
        } else if (segTotal != segTotal0 || extra != extra0) {
            return Test::No;
        }
        if (dataBlock > totalBlocks || next > 31 || next > segTotal || visited > segTotal) return Test::No;
        if (next == 0) break;
        s = next;
    }
    return visited == highest0 && visited <= segTotal0 ? Test::Yes : Test::No;
}

}  // namespace

DiskProbeResult ProbeDiskImage(const std::filesystem::path& path, uint32_t baseOffset) {
    CBKBlockDevice device;
    if (!device.Open(path, false)) {
        DiskProbeResult r;
        r.baseOffset = baseOffset;
        r.path = path;
        return r;
    }
    return ProbeDiskImage(device, baseOffset);
}

DiskProbeResult ProbeDiskImage(CBKBlockDevice& device, uint32_t baseOffset) {
    DiskProbeResult r;
    r.baseOffset = baseOffset;
    r.path = device.Name();
    if (!device.IsOpen()) return r;

    const int64_t size = device.GetSizeBytes();
    r.imageSize = size < 0 ? 0 : size > int64_t(UINT32_MAX) ? UINT32_MAX : uint32_t(size);
    device.Rewind();

    CProbe probe(device, baseOffset / kBKBlockSize);
    Block b0;
    if (!probe.Read(b0, 0)) return r;

    // A system disk's boot block starts with NOP (0240), not followed by 5.
    r.bootable = Word(b0, 0) == 0240 && Word(b0, 2) != 5;

    const bool andosMark = Has(b0, 4, "ANDOS ");
    // The FAT12 boot sector as BK systems format it: 4 sectors per cluster,
    // 112 root entries, media byte 0xF9, 2 sectors per FAT.
    const bool bkFatShape = b0[13] == 4 && Word(b0, 17) == 112 && b0[21] == 0xF9 && Word(b0, 22) == 2;
    const uint8_t media = b0[21];

    if (Word(b0, 0400) == 0123456) {
        r.blocks = Word(b0, 0466);
        r.osType = MicroDosFamily(probe, b0);
        return r;
    }

    if (andosMark || bkFatShape || Has(b0, 066, "FAT12   ")) {
        // The first FAT follows the reserved sectors and starts with the
        // media byte and 0xFF.
        const uint64_t fatBlock = (uint64_t(Word(b0, 14)) * Word(b0, 11)) / kBKBlockSize;
        Block fat;
        if (!probe.Read(fat, fatBlock) || fat[1] != 0xFF || fat[0] != media) {
            r.osType = DISK_OS_TYPE::UNKNOWN;
            return r;
        }
        r.blocks = Word(b0, 19);
        if (andosMark || bkFatShape)
            r.osType = DISK_OS_TYPE::ANDOS;
        else if (Has(b0, 4, "DX-DOS"))
            r.osType = DISK_OS_TYPE::DXDOS;
        else
            r.osType = DISK_OS_TYPE::MSDOS;
        return r;
    }

    // HC-DOS boot code: MOV #0404,R0; EMT 12.
    if (Word(b0, 2) == 012700 && Word(b0, 4) == 0404 && Word(b0, 6) == 0104012) {
        r.osType = DISK_OS_TYPE::HCDOS;
        r.blocks = 1600;
        return r;
    }

    const uint64_t size64 = uint64_t(r.imageSize);
    Block blk;
    auto finish = [&](Test t, DISK_OS_TYPE type, uint32_t blocks) {
        if (t == Test::ReadFailed) {
            r.osType = DISK_OS_TYPE::READ_ERROR;
        } else if (t == Test::Yes) {
            r.osType = type;
            r.blocks = blocks;
        }
        return t != Test::No;
    };
    auto test = [&](uint64_t rel, auto&& check) {
        if (!probe.Read(blk, rel)) return Test::ReadFailed;
        return check(blk) ? Test::Yes : Test::No;
    };
    const uint32_t rt11Blocks = uint32_t((size64 + 511) / 512);

    if (finish(test(0, HasRt11BootText), DISK_OS_TYPE::RT11, rt11Blocks)) return r;
    if (finish(Rt11Directory(probe, size64 / 512), DISK_OS_TYPE::RT11, rt11Blocks)) return r;
    if (finish(test(2,
                    [](const Block& b) {
                        return Word(b, 4) == 0123123 && Word(b, 6) == 0123123 &&
                               (Word(b, 8) == 0123123 || Word(b, 8) == 0123124);
                    }),
               DISK_OS_TYPE::CSIDOS3, Word(b0, 2)))
        return r;
    if (finish(test(2,
                    [](const Block& b) {
                        uint16_t sum = 0;
                        for (size_t i = 0; i < 14; ++i) sum = uint16_t(sum + Word(b, 2 * i));
                        return sum == 025052;
                    }),
               DISK_OS_TYPE::OPTOK, 720))
        return r;
    if (finish(test(0,
                    [](const Block& b) {
                        unsigned sum = 0;
                        for (size_t i = 0; i < 114; ++i) sum += b[i];
                        return sum == 020300;
                    }),
               DISK_OS_TYPE::HOLOGRAFY, 800))
        return r;

    // Dale OS: NOP at word 1 of the boot block, "Da" at the start of block
    // 1 and the signature 041125 ("UB") at the end of block 2.
    Test dale = test(0, [](const Block& b) { return Word(b, 2) == 0240; });
    if (dale == Test::Yes) dale = test(1, [](const Block& b) { return Word(b, 0) == 0x6144; });
    if (dale == Test::Yes) dale = test(2, [](const Block& b) { return Word(b, 0776) == 041125; });
    if (!finish(dale, DISK_OS_TYPE::DALE, 1600)) r.osType = DISK_OS_TYPE::UNKNOWN;
    return r;
}

std::wstring DiskOsName(DISK_OS_TYPE type) {
    static const wchar_t* const names[] = {
        L"Неизвестно", L"ANDOS",   L"MKDOS", L"AODOS", L"NORD",         L"MicroDOS", L"CSIDOS3",
        L"RT-11",      L"HCDOS",   L"DXDOS", L"OPTOK", L"Holografy OS", L"Dale OS",  L"MS-DOS",
    };
    const int v = static_cast<int>(type);
    if (v == -1) return L"Ошибка чтения";
    if (v < 0 || v > 13) return names[0];
    return names[v];
}
