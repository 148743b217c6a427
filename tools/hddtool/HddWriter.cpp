// Assembly of a hard-disk image from floppy images, and conversion between
// the AltPro and Samara layouts.
//
// Every sector sent through a record advances its write position; when
// the position enters a cylinder beyond the declared count, the count is
// raised to it, so the table and the final padding describe what was
// written. The padding completes cylinders 0 to `cylinders`, one more than
// the count. The table goes in last, after the padding: an image whose run
// failed has no valid table.
#include "tools/hddtool/Console.h"
#include "tools/hddtool/Gorvath.h"

#include <algorithm>
#include <cstring>
#include <system_error>
#include <utility>

#include "base/Text.h"

namespace fs = std::filesystem;

namespace {

// Largest number of sectors WriteFiller sends in one write; it also fixes the size of its static
// buffer.
constexpr size_t kFillerSectors = 256;

// Letter case is folded for ASCII only, by hand, so the result does not depend on the locale:
// "GAME.BKD" is accepted. A file named just ".img" is not, because std::filesystem gives such a
// name no extension.
bool IsFloppyImageName(const fs::path& p) {
    std::string ext = p.extension().string();
    for (char& ch : ext)
        if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
    return ext == ".img" || ext == ".bkd" || ext == ".dsk";
}

// With 17 sectors per track, 800 becomes 816 / 17 * 17 = 816; 816 stays 816 and 0 stays 0.
// `sectors` must not be zero.
uint64_t RoundUpToTrack(uint64_t n, uint16_t sectors) { return (n + sectors - 1) / sectors * sectors; }

const char* const kCylinderLimitMessage = "Ошибка! Превышение допустимого номера цилиндра!\n";

}  // namespace

// ---- Shared steps -------------------------------------------------------

bool CGorvath::WriteFiller(CHddFile& target, uint64_t count) {
    static uint8_t filler[kFillerSectors * kSectorSize];
    // The initialiser of a local static runs once, so the buffer is filled on the first call and
    // only read afterwards.
    static const bool ready = (std::memset(filler, 0xFF, sizeof filler), true);
    (void)ready;
    // A count of 600 goes out as 256, 256 and 88 sectors; a count of 0 writes nothing and
    // succeeds.
    while (count > 0) {
        const size_t n = count < kFillerSectors ? static_cast<size_t>(count) : kFillerSectors;
        if (target.Write(filler, n * kSectorSize) != n * kSectorSize) return false;
        count -= n;
    }
    return true;
}

// Moves the file position and leaves the HddImageInfo record alone, so it is meant for the end of
// a run: sequential writing after it would continue from the wrong place.
bool CGorvath::WriteSector(CHddFile& target, int64_t offset, const uint8_t* sector) {
    return target.Seek(offset) && target.Write(sector, kSectorSize) == kSectorSize;
}

// Copies `count` sectors from the current position of `source` to the current position of
// `target`; the caller seeks beforehand and advances the record afterwards. Exactly `count`
// sectors are written unless a write fails, whatever the source delivers. m_Buffer must hold at
// least one sector, or the loop would make no progress.
CGorvath::CopyOutcome CGorvath::CopyRun(CHddFile& source, CHddFile& target, uint64_t count, bool invert) {
    CopyOutcome r;
    const size_t chunkSectors = m_Buffer.size() / kSectorSize;
    while (count > 0) {
        const size_t n = count < chunkSectors ? static_cast<size_t>(count) : chunkSectors;
        const size_t bytes = n * kSectorSize;
        int64_t got = 0;
        // After one failed read the source is not tried again; all that remains of the run is
        // written as zeros.
        if (!r.readError) {
            got = source.Read(m_Buffer.data(), bytes);
            if (got < 0) {
                r.readError = true;
                got = 0;
            } else if (static_cast<size_t>(got) < bytes) {
                // A short read is only noted here. InsertFloppyImage accepts it, since a partition
                // may be larger than its file, while CopySectors turns it into a read error.
                r.pastEnd = true;
            }
        }
        // Past the end of the source, and after a failed read, the sectors
        // are zeros: the partition keeps the size its table entry gives.
        std::memset(m_Buffer.data() + got, 0, bytes - static_cast<size_t>(got));
        // Inverted after the zero fill, so that the filled part is stored in the same form as the
        // data read. Conversions pass false: their sectors go from one hard-disk image to another
        // exactly as stored.
        if (invert) InvertSectors(m_Buffer.data(), n);
        if (target.Write(m_Buffer.data(), bytes) != bytes) {
            r.writeError = true;
            return r;
        }
        count -= n;
    }
    return r;
}

// A nonzero `count` writes exactly that many filler sectors; 0 means "complete the current track".
// Used with 0 after each AltPro partition, because the next one has to begin at sector 0 of a
// track.
bool CGorvath::PadTrack(CHddFile& target, HddImageInfo& info, uint32_t count) {
    uint64_t n = count;
    // With 17 sectors per track and curSector 5, 12 sectors are added. At curSector 0 the track is
    // already complete, and without this test a whole track of filler would follow.
    if (count == 0) n = info.curSector == 0 ? 0 : info.sectors - info.curSector;
    if (n == 0) return true;
    // The room is checked before writing, so a refused advance leaves both the file and the record
    // as they were.
    if (!CanAdvance(info, n) || !WriteFiller(target, n)) {
        info.error = -1;
        Say("Ошибка записи в файл '%s'\n", m_WriteName.c_str());
        return false;
    }
    AdvancePosition(info, n);
    return true;
}

bool CGorvath::PadDisk(CHddFile& target, HddImageInfo& info) {
    // Up to the end of cylinder `cylinders`; at least one sector.
    const uint64_t end = (static_cast<uint64_t>(info.cylinders) + 1) * info.heads * info.sectors;
    const uint64_t cur = CurrentLba(info);
    // With 100 cylinders, 4 heads and 10 sectors, `end` is 101 * 4 * 10 = 4040: from position 4000
    // it writes 40 sectors, from 4040 or later it writes one. The comparison also keeps the
    // unsigned subtraction from wrapping.
    const uint64_t n = end > cur ? end - cur : 1;
    if (!WriteFiller(target, n)) {
        info.error = -1;
        Say("Ошибка записи в файл '%s'\n", m_WriteName.c_str());
        return false;
    }
    return true;
}

// Copy step of both conversions; the two files must already stand at the partition's data. An
// empty partition returns a clean outcome and so counts as converted.
CGorvath::CopyOutcome CGorvath::CopySectors(CHddFile& source, CHddFile& target, HddImageInfo& info, uint32_t count) {
    if (count == 0) return {};
    CopyOutcome r = CopyRun(source, target, count, false);
    // A table that points past the end of the source: the layout keeps the
    // partition's size, but the partition is reported as not converted.
    if (r.pastEnd) r.readError = true;
    if (r.readError) Say("\nОшибка чтения из входного образа\n");
    if (r.writeError) {
        info.error = -1;
        Say("\nОшибка записи в выходной образ\n");
    } else {
        // Advanced after a read error too, because CopyRun has written zeros in place of the
        // missing sectors and the file has grown by the full count.
        AdvancePosition(info, count);
    }
    return r;
}

// ---- Floppy images ------------------------------------------------------

std::vector<fs::path> CGorvath::CollectFloppyImages(const fs::path& folder, const HostFileId& self) const {
    // Each name is kept with its UTF-16 sort key, so the conversion is done once per file and not
    // at each comparison.
    std::vector<std::pair<std::u16string, fs::path>> found;
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    // Uses the error-code forms, so nothing is thrown for an unreadable folder: it gives an empty
    // list, and an error on the way ends the list with what was found so far. Subfolders are not
    // entered.
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
        const fs::path& p = it->path();
        if (!IsFloppyImageName(p)) continue;
        // Kept apart from `ec`, which the loop condition tests: a failed query on one file must
        // not end the whole search.
        std::error_code sec;
        const bool regular = fs::is_regular_file(p, sec);  // links followed
        if (sec) {
            Say("ВНИМАНИЕ: не удалось получить сведения о файле '%s'.\nПропускаем такой образ.\n", p.filename().c_str());
            continue;
        }
        // A folder with a name such as "old.img" is passed over without a message.
        if (!regular) continue;
        // The image being assembled may lie among the floppy images; it is
        // never read back into itself.
        if (self.valid && FileIdOf(p) == self) {
            Say("ВНИМАНИЕ: '%s' - это собираемый образ HDD.\nПропускаем такой образ.\n", p.filename().c_str());
            continue;
        }
        found.emplace_back(WideToUtf16(PathToWide(p.filename())), p);
    }
    // Names in the order of their UTF-16 code units, as the Windows tool
    // sorts them: upper-case letters before lower-case ones.
    std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<fs::path> list;
    list.reserve(found.size());
    for (auto& f : found) list.push_back(std::move(f.second));
    return list;
}

// Fills in the file size, the operating system and the partition size `count`. When it returns
// false, `count` has not been set, so callers must not use it.
bool CGorvath::ProbeFloppyImage(FloppyImage& f) const {
    std::error_code ec;
    const uintmax_t size = fs::file_size(f.path, ec);
    // A failed size query counts as an empty file; only the probe below decides whether the image
    // is readable.
    f.sizeBytes = ec ? 0 : static_cast<int64_t>(size);
    const uint64_t blocks = (static_cast<uint64_t>(f.sizeBytes) + kSectorSize - 1) / kSectorSize;
    // Clamped and not cut to 32 bits: a huge file must stay huge, so that the later tests against
    // 65535 reject it and do not see a small remainder.
    f.fileBlocks = blocks > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(blocks);
    const DiskProbeResult probe = ProbeDiskImage(f.path);
    f.os = probe.osType;
    if (f.os == DISK_OS_TYPE::READ_ERROR) return false;
    // The partition holds the disk as its file system gives its size, and
    // never less than the whole file: nothing of the image is dropped.
    uint32_t count = f.fileBlocks;
    // A file of 800 blocks whose file system claims 1600 gets 1600; one of 1640 blocks with the
    // same claim keeps 1640. For an unknown system the probe's figure is ignored.
    if (f.os != DISK_OS_TYPE::UNKNOWN && probe.blocks > count) count = probe.blocks;
    // An empty file of no known size still gets a partition, of 1600 blocks.
    f.count = count == 0 ? 1600 : count;
    return true;
}

CGorvath::CopyOutcome CGorvath::InsertFloppyImage(CHddFile& target, HddImageInfo& info, const FloppyImage& f) {
    CopyOutcome r;
    CHddFile in;
    if (!in.Open(f.path, CHddFile::Mode::Read)) {
        Say("\nОшибка чтения из образа FDD %s\n", PathText(f.path));
        r.readError = true;
        return r;
    }
    Say("Размер файла в блоках: %u, размер раздела: %u, ОС: ", f.fileBlocks, f.count);
    PrintDiskOs(f.os);
    // The floppy's sectors are inverted on the way in, as the tables and headers of the image are
    // before they are written.
    r = CopyRun(in, target, f.count, true);
    // Only a real read failure is reported. A file shorter than its partition, such as 800 blocks
    // in 1600, is normal here and its rest is zeros.
    if (r.readError) Say("\nОшибка чтения из образа FDD %s\n", PathText(f.path));
    if (r.writeError) {
        info.error = -1;
        Say("\nОшибка записи в образ HDD %s\n", m_ImageName.c_str());
    } else {
        AdvancePosition(info, f.count);
    }
    return r;
}

// ---- Assembly -----------------------------------------------------------

int CGorvath::AssembleImage() {
    // "disk" becomes "disk.img", or "disk.hdi" when an HDI image is wanted; "disk.bin" keeps its
    // extension unless m_Hdi is set, which replaces it.
    fs::path name(m_ImageName);
    if (!name.has_extension()) name += ".img";
    if (m_Hdi) name.replace_extension(".hdi");
    m_ImageName = name.string();
    // PadTrack and PadDisk take the file name for their messages from here, as they serve both
    // assembly and conversion.
    m_WriteName = m_ImageName;

    const uint8_t format = m_Samara ? HDD_FORMAT_SAMARA : HDD_FORMAT_ALTPRO;
    // Checked on the values as given, before they are narrowed to 16 bits for m_Info; a cut value
    // could otherwise look like an acceptable geometry.
    const std::string problem = GeometryProblem(format, m_Cylinders, m_Heads, m_Sectors, m_Hdi != 0);
    if (!problem.empty()) {
        Say("Ошибка! Недопустимая геометрия диска для формата '%s': цилиндров %lld, головок %lld, секторов %lld.\n%s\n",
            FormatName(format), static_cast<long long>(m_Cylinders), static_cast<long long>(m_Heads),
            static_cast<long long>(m_Sectors), problem.c_str());
        return GORVATH_EXIT_FAILED;
    }

    // The floppy images are found first: with none there is nothing to
    // write, and an existing file of the image's name stays as it is.
    std::error_code ec;
    // Only a message: the run goes on, finds no images in the missing folder and ends with the
    // error below.
    if (!m_WorkDir.empty() && !fs::is_directory(WorkFolder(), ec)) Say("Не удалось найти директорию %s\n", PathText(WorkFolder()));
    // No identity is passed, because here a match with the target has to stop the run, as the
    // comparison below does, and not merely drop one input.
    const std::vector<fs::path> images = CollectFloppyImages(WorkFolder(), HostFileId{});
    if (images.empty()) {
        Say("\nНе найдено ни одного образа дискеты: таблица разделов не записана.\n");
        std::fflush(stdout);
        return GORVATH_EXIT_FAILED;
    }
    // The image must not be one of its own inputs, under whatever name
    // (a symbolic or a hard link): files are compared by identity.
    const HostFileId existing = FileIdOf(name);
    if (existing.valid)
        for (const fs::path& p : images)
            if (FileIdOf(p) == existing) {
                Say("Ошибка! Файл '%s' - один из образов дискет, из которых собирается образ HDD; он не будет перезаписан.\n",
                    m_ImageName.c_str());
                return GORVATH_EXIT_FAILED;
            }

    // Written under a temporary name and renamed when complete: an image
    // whose table could not be written, or an interrupted run, replaces
    // nothing.
    CHddFile target;
    if (!target.Open(name, CHddFile::Mode::Replace)) {
        Say("Не удалось создать файл '%s'\n", m_ImageName.c_str());
        return GORVATH_EXIT_NO_IMAGE;
    }
    m_Info = HddImageInfo{};
    m_Info.isHdi = m_Hdi;
    m_Info.format = format;
    m_Info.cylinders = static_cast<uint16_t>(m_Cylinders);
    m_Info.heads = static_cast<uint16_t>(m_Heads);
    m_Info.sectors = static_cast<uint16_t>(m_Sectors);

    // Gathers failures that do not stop the run. Whether the file is kept depends on
    // m_TableWritten alone: with one damaged floppy among ten the image is still committed, but
    // the exit code reports failure.
    bool ok = true;
    if (m_Hdi) {
        uint8_t header[kHdiHeaderSize];
        FillHdiHeader(m_Info, header, GenerateSerialNumber(m_Random));
        if (target.Write(header, kHdiHeaderSize) != kHdiHeaderSize) {
            Say("Не удалось записать HDI сектор в файл '%s'\n", m_ImageName.c_str());
            ok = false;
        }
    }
    // Cleared before the run, since the result of CreateImage cannot tell an incomplete image from
    // a finished one with a damaged partition.
    m_TableWritten = false;
    if (!CreateImage(target, images)) ok = false;
    if (m_TableWritten && !target.Commit()) {
        Say("Ошибка записи в файл '%s'\n", m_ImageName.c_str());
        ok = false;
    }
    std::fflush(stdout);
    return ok ? GORVATH_EXIT_OK : GORVATH_EXIT_FAILED;
}

// Expects m_Info to hold the format and geometry already; any format other than Samara is
// assembled as AltPro.
bool CGorvath::CreateImage(CHddFile& target, const std::vector<fs::path>& images) {
    PrintImageInfo();
    PrepareWorkDirectory(true);
    return m_Info.format == HDD_FORMAT_SAMARA ? AssembleSamaraImage(target, images) : AssembleAltProImage(target, images);
}

// Partitions are written one after another while their entries collect in `table`, in memory. Two
// kinds of trouble are kept apart: `failed` makes the result false but lets the image be
// completed, `fatal` means the file itself could not be written and gives up the table.
bool CGorvath::AssembleAltProImage(CHddFile& target, const std::vector<fs::path>& allImages) {
    HddImageInfo& info = m_Info;
    uint8_t table[kSectorSize] = {};
    info.curCylinder = info.curHead = info.curSector = 0;
    info.partitionCount = 0;
    bool failed = false;

    // The first track is filler; the boot block and the table go into it
    // at the end.
    bool fatal = !PadTrack(target, info, info.sectors);
    // An empty list skips the loop when even the first track could not be written.
    const std::vector<fs::path> images = fatal ? std::vector<fs::path>{} : allImages;
    for (const fs::path& path : images) {
        FloppyImage f;
        f.path = path;
        f.name = path.filename().string();
        const bool readable = ProbeFloppyImage(f);
        // Every partition begins on a track and its length word counts
        // the track fill after it.
        const uint64_t span = readable ? RoundUpToTrack(f.count, info.sectors) : 0;
        // The rounded size is tested, as it is what the 16-bit length word stores: 65530 blocks
        // give 65535 with 17 sectors per track and pass, but 65538 with 18 and are skipped. An
        // unreadable image has a span of 0 and goes on to be listed.
        if (span > 0xFFFF) {
            Say("ВНИМАНИЕ: размер образа '%s' превышает 65535 блоков (%u).\nПропускаем такой образ.\n", f.name.c_str(), f.count);
            continue;
        }
        const int k = info.partitionCount;
        // Tested after the size, so an oversized image beyond a full table is merely skipped.
        // Reaching the limit ends the loop, but the partitions written so far still get their
        // table.
        if (k >= kAltProMaxPartitions) {
            Say("Ошибка! В таблице формата '%s' не может быть больше %d разделов.\n", kAltProName, kAltProMaxPartitions);
            failed = true;
            break;
        }
        // The head takes the low 4 bits and the cylinder the 12 above: cylinder 5, head 3 gives 5
        // * 16 + 3 = 83. There is no place for a sector number, which is why each start must lie
        // on a track. Taken now, because writing the data moves the position.
        const uint16_t start = static_cast<uint16_t>((info.curHead & 15) | (info.curCylinder << 4));
        const uint64_t startLba = CurrentLba(info);
        Say("Раздел: %03d, файл: %s\n", k, f.name.c_str());
        // The whole span is asked for, track fill included, so a partition is not begun when its
        // last track would not fit.
        if (info.curCylinder >= kAltProMaxStartCylinder || !CanAdvance(info, span)) {
            Say("%s", kCylinderLimitMessage);
            failed = true;
            break;
        }
        if (!readable) {
            // Listed and counted: an empty partition at the next track.
            Say("\nОшибка чтения из образа FDD %s\n", PathText(f.path));
            failed = true;
        } else {
            const CopyOutcome r = InsertFloppyImage(target, info, f);
            if (r.writeError) {
                fatal = true;
                break;
            }
            // The partition stays in the table with zeros for what could not be read; only the
            // result of the run changes.
            if (r.readError) failed = true;
        }
        if (!PadTrack(target, info, 0)) {
            fatal = true;
            break;
        }
        // Entered only after data and fill are written, so a partition broken off by a write error
        // leaves no entry. The length is the distance covered: 800 blocks on 17-sector tracks give
        // 816, an unreadable image gives 0.
        SetAltProEntry(table, k, start, false, static_cast<uint16_t>(CurrentLba(info) - startLba));
        ++info.partitionCount;
    }

    bool tableWritten = false;
    // PadDisk writes at the current file position, so it has to come before WriteSector seeks back
    // to the start of the image.
    if (!fatal && info.partitionCount > 0 && PadDisk(target, info)) {
        // Finished only now, as writing may have raised info.cylinders. Inversion comes last
        // because the entries are set in plain form.
        FinishAltProTable(table, info, info.partitionCount, kTableMarker);
        InvertSector(table);
        uint8_t boot[kSectorSize] = {};
        // Only the first 8 words are given; the rest of the boot sector is zero before inversion.
        for (unsigned w = 0; w < 8; ++w) SetSectorWord(boot, w, g_AltProBootBlock[w]);
        InvertSector(boot);
        // The boot block is not tried when the table fails, and the image counts as complete only
        // with both.
        if (WriteSector(target, SectorOffset(info, kAltProTableSector), table) && WriteSector(target, SectorOffset(info, 0), boot)) {
            tableWritten = true;
        } else {
            info.error = -1;
            Say("Ошибка записи в файл '%s' \n", m_ImageName.c_str());
        }
    }
    if (info.partitionCount == 0 && !fatal) Say("\nНе найдено ни одного образа дискеты: таблица разделов не записана.\n");
    else if (!tableWritten) Say("\nТаблица разделов не записана: образ HDD не собран.\n");
    // Tells AssembleImage to commit the file, even when `failed` makes this method return false.
    m_TableWritten = tableWritten;
    return tableWritten && !failed;
}

// Unlike AltPro, each partition has a header sector of its own directly before its data, and the
// next one follows with no track fill. `failed` and `fatal` have the same roles as in
// AssembleAltProImage.
bool CGorvath::AssembleSamaraImage(CHddFile& target, const std::vector<fs::path>& allImages) {
    HddImageInfo& info = m_Info;
    uint8_t table[kSectorSize] = {};
    info.curCylinder = info.curHead = info.curSector = 0;
    info.partitionCount = 0;
    // Sector of the next partition header, starting at 3. Counted separately from `info`, because
    // headers are written straight to the file and do not advance its position.
    uint64_t nextLba = kSamaraFirstHeader;
    bool failed = false;

    // Sectors 0 to 2: filler; the table overwrites sector 1 at the end.
    bool fatal = !PadTrack(target, info, kSamaraFirstHeader);
    const std::vector<fs::path> images = fatal ? std::vector<fs::path>{} : allImages;
    for (const fs::path& path : images) {
        FloppyImage f;
        f.path = path;
        f.name = path.filename().string();
        std::error_code ec;
        const uintmax_t size = fs::file_size(path, ec);
        // A size that cannot be read becomes 0 and falls under the 12-block test, so such a file
        // is skipped without failing the run.
        const uint64_t v = ec ? 0 : (static_cast<uint64_t>(size) + kSectorSize - 1) / kSectorSize;
        // Tested before the sizes here: once the table is full, any further image fails the run,
        // even one that would have been skipped.
        if (info.partitionCount >= kSamaraMaxPartitions) {
            Say("Ошибка! В таблице формата '%s' не может быть больше %d разделов.\n", kSamaraName, kSamaraMaxPartitions);
            failed = true;
            break;
        }
        if (v < 12) {
            Say("ВНИМАНИЕ: размер образа '%s' меньше 12 блоков (%d).\nПропускаем такой образ.\n", f.name.c_str(), static_cast<int>(v));
            continue;
        }
        if (v > 0xFFFF) {
            Say("ВНИМАНИЕ: размер образа '%s' превышает 65535 блоков (%llu).\nПропускаем такой образ.\n", f.name.c_str(),
                static_cast<unsigned long long>(v));
            continue;
        }
        // Probed before its header is written, so that the header's length
        // and the next start always match the data that follows.
        if (!ProbeFloppyImage(f)) {
            Say("\nОшибка чтения из образа FDD %s\nПропускаем такой образ.\n", PathText(f.path));
            failed = true;
            continue;
        }
        // Needed besides the test of the file size: the file may fit while its file system claims
        // more blocks, and the header's length has 16 bits.
        if (f.count > 0xFFFF) {
            Say("ВНИМАНИЕ: размер образа '%s' превышает 65535 блоков (%u).\nПропускаем такой образ.\n", f.name.c_str(), f.count);
            continue;
        }
        if (!CanAdvance(info, f.count)) {
            Say("%s", kCylinderLimitMessage);
            failed = true;
            break;
        }
        SamaraHeader h;
        // Drives are numbered from 2: the first partition written gets 2, the second 3. Skipped
        // images leave no gap, as they do not raise partitionCount.
        h.drive = static_cast<uint16_t>(info.partitionCount + 2);
        h.length = static_cast<uint16_t>(f.count);
        uint8_t header[kSectorSize];
        EncodeSamaraHeader(header, h);
        InvertSector(header);
        SetSamaraStart(table, info.partitionCount, static_cast<uint32_t>(nextLba));
        // Must come directly before InsertFloppyImage, which writes the data from wherever the
        // file position stands.
        if (target.Write(header, kSectorSize) != kSectorSize) {
            info.error = -1;
            Say("Ошибка записи в файл '%s' \n", m_ImageName.c_str());
            fatal = true;
            break;
        }
        Say("Раздел: %03d, файл: %s\n", info.partitionCount, f.name.c_str());
        const CopyOutcome r = InsertFloppyImage(target, info, f);
        if (r.writeError) {
            fatal = true;
            break;
        }
        if (r.readError) failed = true;
        ++info.partitionCount;
        // One more than the data, for the header: after a first partition of 800 blocks the next
        // header lies at 3 + 800 + 1 = 804.
        nextLba += f.count + 1;
    }

    bool tableWritten = false;
    if (!fatal && info.partitionCount > 0 && PadDisk(target, info)) {
        // This layout has no boot block to write; the table sector alone completes the image.
        FinishSamaraTable(table, info, kTableMarker);
        InvertSector(table);
        if (WriteSector(target, SectorOffset(info, kSamaraTableSector), table)) {
            tableWritten = true;
        } else {
            info.error = -1;
            Say("Ошибка записи в файл '%s' \n", m_ImageName.c_str());
        }
    }
    if (info.partitionCount == 0 && !fatal) Say("\nНе найдено ни одного образа дискеты: таблица разделов не записана.\n");
    else if (!tableWritten) Say("\nТаблица разделов не записана: образ HDD не собран.\n");
    m_TableWritten = tableWritten;
    return tableWritten && !failed;
}

// ---- Conversion ---------------------------------------------------------

bool CGorvath::ConvertImage(CHddFile& source) {
    // The target is whichever of the two formats the source is not. "disk.img" becomes
    // "disk.samara.img" or "disk.altpro.img" in the same folder.
    const uint8_t targetFormat = m_Info.format == HDD_FORMAT_SAMARA ? HDD_FORMAT_ALTPRO : HDD_FORMAT_SAMARA;
    const fs::path imagePath(m_ImageName);
    fs::path targetName = imagePath.parent_path() /
                          (imagePath.stem().string() + (targetFormat == HDD_FORMAT_SAMARA ? ".samara" : ".altpro") +
                           imagePath.extension().string());

    const std::string problem = GeometryProblem(targetFormat, m_Info.cylinders, m_Info.heads, m_Info.sectors, m_Info.isHdi != 0);
    if (!problem.empty()) {
        Say("Ошибка! Геометрия образа (цилиндров %d, головок %d, секторов %d) недопустима для формата '%s'.\n%s\n",
            m_Info.cylinders, m_Info.heads, m_Info.sectors, FormatName(targetFormat), problem.c_str());
        return false;
    }
    const int maxCount = targetFormat == HDD_FORMAT_SAMARA ? kSamaraMaxPartitions : kAltProMaxPartitions;
    // The second test also bounds an AltPro source going to Samara, whose table is read by index
    // up to partitionCount.
    if (m_Info.partitionCount > maxCount || m_Info.partitionCount > kAltProMaxPartitions) {
        Say("Ошибка! В образе %d разделов, а в таблице формата '%s' их может быть не больше %d.\n", m_Info.partitionCount,
            FormatName(targetFormat), maxCount);
        return false;
    }
    // Compared by identity and not by name, so a link under the target's name that leads to the
    // source is caught before the target is opened for replacement.
    if (FileIdOf(targetName) == source.Id()) {
        Say("Ошибка! Файл %s - это сам исходный образ.\n", PathText(targetName));
        return false;
    }
    return m_Info.format == HDD_FORMAT_SAMARA ? ConvertSamaraToAltPro(source, targetName)
                                              : ConvertAltProToSamara(source, targetName);
}

// The record of the converted image (the source's geometry, the target's
// layout, nothing written yet), the target created and, when the source
// has one, its HDI header. False when the target cannot be created;
// `headerFailed` when the header could not be written, which fails the run
// at its end.
bool CGorvath::StartConvertedImage(CHddFile& target, HddImageInfo& t, uint8_t format, const fs::path& targetName,
                                   bool& headerFailed) {
    // m_Info stays the record of the source: its geometry locates the partitions to read and its
    // count gives the final number of errors, while `t` follows the writing and may gain
    // cylinders.
    t = m_Info;
    t.format = format;
    t.curCylinder = t.curHead = t.curSector = 0;
    t.partitionCount = 0;
    t.error = 0;
    const std::string targetText = targetName.string();
    if (!target.Open(targetName, CHddFile::Mode::Replace)) {
        Say("Не удалось создать файл %s\n", targetText.c_str());
        return false;
    }
    headerFailed = false;
    // The header has to be the first thing written to the new file. It is built afresh with a new
    // serial number, not copied from the source.
    if (t.isHdi) {
        uint8_t header[kHdiHeaderSize];
        FillHdiHeader(t, header, GenerateSerialNumber(m_Random));
        if (target.Write(header, kHdiHeaderSize) != kHdiHeaderSize) {
            Say("Не удалось записать HDI сектор в файл %s\n", targetText.c_str());
            headerFailed = true;
        }
    }
    m_WriteName = targetText;  // padding failures name the target
    return true;
}

// The report at the end of a conversion; every partition of the source not
// converted whole counts as an error, also those a failure stopped the run
// before.
bool CGorvath::FinishConvertedImage(CHddFile& target, const std::string& targetText, int converted, bool tableWritten,
                                    bool headerFailed) {
    // With 5 partitions in the source and a stop after 2 good ones, 3 are reported as errors.
    const int errors = m_Info.partitionCount - converted;
    Say("\nУспешно сконвертировано %d разделов\n", converted);
    // Only an image with its table takes the target's name.
    if (tableWritten && !target.Commit()) {
        Say("Ошибка записи в файл %s \n", targetText.c_str());
        tableWritten = false;
    }
    if (errors) Say("С ошибками - %d разделов\n", errors);
    if (!tableWritten) Say("\nТаблица разделов не записана: образ %s не собран.\n", targetText.c_str());
    // The new image can be in place and the result still false, when some partition was not
    // converted whole or the HDI header failed.
    return tableWritten && errors == 0 && !headerFailed;
}

// Reads the source table first, so an unreadable one ends the run before any target is created.
// Each partition is then found through its entry, given a Samara header and copied as stored.
bool CGorvath::ConvertAltProToSamara(CHddFile& source, const fs::path& targetName) {
    uint8_t altTable[kSectorSize];
    if (!source.Seek(SectorOffset(m_Info, kAltProTableSector)) || source.Read(altTable, kSectorSize) != static_cast<int64_t>(kSectorSize)) {
        Say("Ошибка чтения таблицы разделов формата '%s'\n", kAltProName);
        return false;
    }
    InvertSector(altTable);
    // The high byte of word 252 is carried over into the new table, where an assembled image gets
    // kTableMarker.
    const uint8_t kept = static_cast<uint8_t>(SectorWord(altTable, 252) >> 8);

    HddImageInfo t;
    const std::string targetText = targetName.string();
    CHddFile target;
    bool failed = false;
    if (!StartConvertedImage(target, t, HDD_FORMAT_SAMARA, targetName, failed)) return false;
    bool fatal = !PadTrack(target, t, kSamaraFirstHeader);

    uint8_t samTable[kSectorSize] = {};
    uint64_t nextLba = kSamaraFirstHeader;
    int converted = 0;
    for (int i = 0; i < m_Info.partitionCount && !fatal; ++i) {
        const AltProEntry e = GetAltProEntry(altTable, i);
        // Reverses the start word using the source's geometry: cylinder 5, head 3 with 4 heads and
        // 17 sectors is (5 * 4 + 3) * 17 = 391.
        const uint64_t lba = (static_cast<uint64_t>(e.cylinder) * m_Info.heads + e.head) * m_Info.sectors;
        PrintAltProListing(i, e, lba);
        // Nothing has been written for this partition yet, so it can be left out and the next one
        // tried. From here on the target's count may lag behind `i`, which is why slots and drive
        // numbers use t.partitionCount.
        if (!source.Seek(SectorOffset(m_Info, lba))) {
            Say("\nОшибка перемещения к разделу %d\n", i);
            continue;
        }
        if (!CanAdvance(t, e.length)) {
            Say("%s", kCylinderLimitMessage);
            break;
        }
        SamaraHeader h;
        h.drive = static_cast<uint16_t>(t.partitionCount + 2);
        h.length = e.length;
        // The write protection of the AltPro entry lives on as a flag in the header.
        h.flags = e.writeProtected ? SAMARA_FLAG_WP : 0;
        uint8_t header[kSectorSize];
        EncodeSamaraHeader(header, h);
        InvertSector(header);
        SetSamaraStart(samTable, t.partitionCount, static_cast<uint32_t>(nextLba));
        if (target.Write(header, kSectorSize) != kSectorSize) {
            Say("Ошибка записи в файл %s \n", targetText.c_str());
            return false;
        }
        // The length still includes the track fill of the AltPro layout: a floppy of 800 blocks
        // stored as 816 remains 816.
        const CopyOutcome r = CopySectors(source, target, t, e.length);
        if (r.readError || r.writeError) Say("\nОшибка извлечения раздела %d\n", i);
        else ++converted;
        if (r.writeError) {
            fatal = true;
            break;
        }
        // Reached after a read error as well: the partition keeps its place and its table entry
        // but is not counted as converted.
        nextLba += static_cast<uint64_t>(e.length) + 1;
        ++t.partitionCount;
    }

    bool tableWritten = false;
    if (!fatal && t.partitionCount > 0) {
        if (PadDisk(target, t)) {
            FinishSamaraTable(samTable, t, kept);
            InvertSector(samTable);
            if (WriteSector(target, SectorOffset(t, kSamaraTableSector), samTable))
                tableWritten = true;
            else
                Say("Ошибка записи в файл %s \n", targetText.c_str());
        }
    }
    return FinishConvertedImage(target, targetText, converted, tableWritten, failed);
}

// The Samara table gives only the starts; length and flags come from the header in front of each
// partition, so every partition takes a seek and a header read before its data can be copied.
bool CGorvath::ConvertSamaraToAltPro(CHddFile& source, const fs::path& targetName) {
    uint8_t samTable[kSectorSize];
    if (!source.Seek(SectorOffset(m_Info, kSamaraTableSector)) || source.Read(samTable, kSectorSize) != static_cast<int64_t>(kSectorSize)) {
        Say("Ошибка чтения таблицы разделов формата '%s'\n", kSamaraName);
        return false;
    }
    InvertSector(samTable);
    // Only the low byte of word 0 is used, when the new table is finished.
    const uint16_t kept = SectorWord(samTable, 0);

    HddImageInfo t;
    const std::string targetText = targetName.string();
    CHddFile target;
    bool failed = false;
    if (!StartConvertedImage(target, t, HDD_FORMAT_ALTPRO, targetName, failed)) return false;
    bool fatal = !PadTrack(target, t, t.sectors);

    uint8_t altTable[kSectorSize] = {};
    int converted = 0;
    uint8_t header[kSectorSize];
    for (int i = 0; i < m_Info.partitionCount && !fatal; ++i) {
        const uint32_t start = GetSamaraStart(samTable, i);
        if (!source.Seek(SectorOffset(m_Info, start))) {
            Say("\nОшибка перемещения к начальному блоку раздела %d\n", i);
            continue;
        }
        // Reading the header leaves the source at the first data sector, where CopySectors
        // continues without another seek.
        if (source.Read(header, kSectorSize) != static_cast<int64_t>(kSectorSize)) {
            Say("\nОшибка чтения начального блока раздела %d\n", i);
            continue;
        }
        InvertSector(header);
        const SamaraHeader h = DecodeSamaraHeader(header);
        PrintSamaraListing(i, start, h);
        const uint64_t span = RoundUpToTrack(h.length, t.sectors);
        if (t.curCylinder >= kAltProMaxStartCylinder || !CanAdvance(t, span)) {
            Say("%s", kCylinderLimitMessage);
            break;
        }
        // The length itself fits 16 bits, but rounding may push it over: 65535 sectors on
        // 10-sector tracks need 65540. Only this partition is dropped, whereas running out of
        // cylinders above ends the loop.
        if (span > 0xFFFF) {
            Say("Ошибка! Раздел %d длиной %d секторов не помещается в таблицу формата '%s'.\n", i, h.length, kAltProName);
            continue;
        }
        const int k = t.partitionCount;
        const uint16_t startWord = static_cast<uint16_t>((t.curHead & 15) | (t.curCylinder << 4));
        const uint64_t startLba = CurrentLba(t);
        // Samara has two protection flags and the AltPro entry a single one, so either of them
        // sets it.
        const bool wp = (h.flags & (SAMARA_FLAG_WP | SAMARA_FLAG_FWP)) != 0;
        const CopyOutcome r = CopySectors(source, target, t, h.length);
        if (r.readError || r.writeError) Say("\nОшибка извлечения раздела %d\n", i);
        // After a write error no padding is tried. After a read error it is, because the zeros
        // written in place of the data must also end on a full track for the next start to be
        // expressible.
        if (r.writeError || !PadTrack(target, t, 0)) {
            fatal = true;
            break;
        }
        if (!r.readError) ++converted;
        // The stored length is the distance from the start to the padded end, so it can exceed
        // h.length by up to one sector less than a track.
        SetAltProEntry(altTable, k, startWord, wp, static_cast<uint16_t>(CurrentLba(t) - startLba));
        ++t.partitionCount;
    }

    bool tableWritten = false;
    // The same closing order as in AssembleAltProImage: padding first, then the table with the
    // final cylinder count, then the boot block.
    if (!fatal && t.partitionCount > 0 && PadDisk(target, t)) {
        FinishAltProTable(altTable, t, t.partitionCount, static_cast<uint8_t>(kept));
        InvertSector(altTable);
        uint8_t boot[kSectorSize] = {};
        for (unsigned w = 0; w < 8; ++w) SetSectorWord(boot, w, g_AltProBootBlock[w]);
        InvertSector(boot);
        if (WriteSector(target, SectorOffset(t, kAltProTableSector), altTable) && WriteSector(target, SectorOffset(t, 0), boot))
            tableWritten = true;
        else
            Say("Ошибка записи в файл %s \n", targetText.c_str());
    }
    return FinishConvertedImage(target, targetText, converted, tableWritten, failed);
}
