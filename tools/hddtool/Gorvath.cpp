/*
 * Runs one command line of the image tool: parses the options, analyses the image and extracts its
 * partitions, or passes on to assembly or conversion. Unless assembling, Run opens the image and
 * has AnalyseImage fill m_Info, from which the extractors take geometry and partition count. They
 * read and invert the partition table, then leave the file position on a partition's first data
 * sector, where ExtractPartition starts copying. AnalyseImage must come first also because it can
 * change the current folder, into which the partition files are written.
 */
#include "tools/hddtool/Gorvath.h"

#include "tools/hddtool/Console.h"

#include "base/ToolsEntry.h"

#include <getopt.h>

#include <chrono>
#include <climits>
#include <cstring>
#include <system_error>

namespace fs = std::filesystem;

namespace {

constexpr size_t kChunkSectors = 2048;  // 1 MB per transfer

// Each long option returns the letter of its short form, so one switch serves both. For --help
// that letter is '?', which getopt_long also returns for errors; ParseOptions has to tell the two
// apart. The all-zero entry ends the table.
const option g_LongOptions[] = {
    {"help", no_argument, nullptr, '?'},
    {"altpro", no_argument, nullptr, 'a'},
    {"samara", no_argument, nullptr, 'm'},
    {"hdi", no_argument, nullptr, 'i'},
    {"convert", no_argument, nullptr, 'o'},
    {"path", required_argument, nullptr, 'p'},
    {"cylinder", required_argument, nullptr, 'c'},
    {"head", required_argument, nullptr, 'h'},
    {"sector", required_argument, nullptr, 's'},
    {nullptr, 0, nullptr, 0},
};

const char* const g_UsageLines[] = {
    "Программа для работы с образами винчестера БК0010-11",
    "",
    "Использование:",
    "Gorvath -? (--help)",
    "  Вывод этой справки.",
    "",
    "Gorvath [-a | -m][-i][-o][-p<Путь>][-c<N> -h<N> -s<N>] <Имя образа HDD>",
    "  -a (--altpro) - использовать формат образа диска 'АльтПро'",
    "  -m (--samara) - использовать формат образа диска 'Самара'",
    "    Если не задана ни одна опция, по умолчанию используется формат 'АльтПро'.",
    "  -i (--hdi) - создавать образ в формате hdi. При разборке ключ игнорируется.",
    "    При преобразовании ключ игнорируется.",
    "  -o (--convert) - преобразование образа из одного формата в другой.",
    "    Если ключ задан - преобразование, при этом ключ -p игнорируется, если",
    "    не задан - разборка.",
    "  -p<Путь> (--path <Путь>) - директория, где искать образы дискет для",
    "    сборки образа винчестера, или куда сохранять образы дискет при разборке",
    "    образа винчестера.",
    "  -c<N> (--cylinder <N>) - количество цилиндров (дорожек)",
    "  -h<N> (--head <N>) - количество головок",
    "  -s<N> (--sector <N>) - количество секторов на дорожке",
    "    Если хоть один из этих ключей задан, то считается, что выбран режим сборки",
    "    образа, при этом ключ -o игнорируется, ключи -a или -m задают формат",
    "    образа.",
    "  <Имя образа HDD> - возможно задать с полным путём к файлу.",
    "",
    "Программа может работать в трёх режимах:",
    "1. Разборка образа на логические диски.",
    "Gorvath [-a | -m][-p<Путь>] <Имя образа HDD>",
    "  Задавать формат не обязательно, он определяется автоматически. Но если",
    "формат не опознан, то образ будет обрабатываться в заданном формате.",
    "АльтПро - формат по умолчанию, если ключи не заданы",
    "",
    "2. Сборка образов из логических дисков.",
    "Gorvath [-a | -m][-i][-p<Путь>][-c<N> -h<N> -s<N>] <Имя образа HDD>",
    "  Если задан хоть один ключ, определяющий геометрию, то это означает создание",
    "образа винчестера из образов дискет.",
    "",
    "3. Преобразование образов из одного формата в другой.",
    "Gorvath [-a | -m] -o <Имя образа HDD>",
    "  Производится преобразование формата образа 'АльтПро'<->'Самара'",
    "Формат образа определяется автоматически, и в соответствии с этим преобразуется.",
    "",
    "  Если ключ -p не задан, то используется та же директория, где находится",
    "образ.",
    "  При разборке создаются файлы nnn_part.bkd, где nnn - номера разделов в том",
    "порядке, в котором они находились в образе винчестера.",
    "  При сборке образы разделов сортируются в алфавитном порядке, и в таком же",
    "порядке размещаются в образе винчестера.",
    "",
    "После создания образ винчестера можно записать на винчестер или карту памяти",
    "с помощью бесплатной утилиты dd - https://www.gnu.org/software/coreutils/",
};

}  // namespace

// Walks the text once: blanks, one optional sign, then digits up to the first other character. "
// -12x" skips the blank, notes the minus, builds 1 and then 12, stops at x and gives -12. A second
// sign ends the number at once, so "--5" gives 0.
int64_t ParseDecimalOption(const char* text) {
    const char* p = text;
    while (*p == ' ' || (*p >= '\t' && *p <= '\r')) ++p;
    bool negative = false;
    if (*p == '+' || *p == '-') negative = *p++ == '-';
    int64_t value = 0;
    for (; *p >= '0' && *p <= '9'; ++p) {
        // Up to this limit value * 10 + 9 still fits, so the step cannot overflow. Once value is
        // INT64_MAX it stays above the limit, and further digits leave it there.
        if (value <= (INT64_MAX - 9) / 10)
            value = value * 10 + (*p - '0');
        else
            value = INT64_MAX;  // saturates, as the C library's conversion does
    }
    return negative ? -value : value;
}

// The seed is the clock's low 31 bits with the lowest bit set, so it is never 0.
CGorvath::CGorvath()
    : m_Random(static_cast<std::minstd_rand::result_type>(
          std::chrono::system_clock::now().time_since_epoch().count() & 0x7FFFFFFF) | 1),
      m_Buffer(kChunkSectors * kSectorSize) {}

void CGorvath::PrintUsage() {
    for (const char* line : g_UsageLines) Say("%s\n", line);
}

// False means the run ends with exitCode, the usage text already printed; true leaves exitCode
// untouched. Options may follow the image name, since getopt_long reorders the arguments unless
// POSIXLY_CORRECT is set.
bool CGorvath::ParseOptions(int argc, char** argv, int& exitCode) {
    optind = 1;
    for (;;) {
        int longIndex = -1;
        optopt = 0;
        // Lets the help branch see whether this call finished an element of argv. In "--hdi -?a"
        // the '?' leaves optind at 2, so argv[optind - 1] is still "--hdi"; without the comparison
        // that help request would count as rejected.
        const int before = optind;
        const int c = getopt_long(argc, argv, "?amiop:c:h:s:", g_LongOptions, &longIndex);
        if (c == -1) break;
        switch (c) {
            case 'a':
                // Each format option clears the other, so the last one given wins: "-a -m" leaves
                // only Samara set.
                m_AltPro = 1;
                m_Samara = 0;
                break;
            case 'm':
                m_Samara = 1;
                m_AltPro = 0;
                break;
            case 'i':
                m_Hdi = 1;
                break;
            case 'o':
                m_Convert = 1;
                break;
            case 'p':
                m_WorkDir = fs::path(optarg);
                break;
            case 'c':
                m_Cylinders = ParseDecimalOption(optarg);
                m_Assemble = 1;
                break;
            case 'h':
                m_Heads = ParseDecimalOption(optarg);
                m_Assemble = 1;
                break;
            case 's':
                m_Sectors = ParseDecimalOption(optarg);
                m_Assemble = 1;
                break;
            default: {
                // "-?" and "--help" ask for the help. The parser also returns
                // '?' for what it rejects, after its own diagnostic: then
                // optopt holds the short option, or, for an unknown long one,
                // the element it just passed starts with "--".
                const bool rejected = c != '?' || (longIndex < 0 && (optopt != 0 || (optind != before && optind > 0 &&
                                                                    std::strncmp(argv[optind - 1], "--", 2) == 0)));
                PrintUsage();
                exitCode = rejected ? GORVATH_EXIT_FAILED : GORVATH_EXIT_OK;
                return false;
            }
        }
    }
    if (optind >= argc) {
        PrintUsage();
        exitCode = GORVATH_EXIT_OK;
        return false;
    }
    m_ImageName = argv[optind];
    return true;
}

// A geometry option wins over -o; without either, the partitions are extracted by the format in
// m_Info, which can differ from the one asked for.
int CGorvath::Run(int argc, char** argv) {
    // The emulator asks every program of its Tools folder for its menu
    // item this way; a console tool, run in a terminal from there.
    int answered = 0;
    if (HandleToolsParam(argc, argv, kToolsReplyConsole, kToolCaptionId, "Gorvath", kToolArgumentId, "", answered))
        return answered;
    std::error_code ec;
    // Taken before PrepareWorkDirectory can change the current folder; WorkFolder resolves a
    // relative -p against it.
    m_StartDir = fs::current_path(ec);
    int exitCode = GORVATH_EXIT_OK;
    if (!ParseOptions(argc, argv, exitCode)) return exitCode;

    if (m_Assemble) return AssembleImage();

    CHddFile image;
    // Opened before the current folder changes, so a relative image name still counts from the
    // start folder.
    if (!image.Open(fs::path(m_ImageName), CHddFile::Mode::Read)) {
        Say("Не удалось открыть файл '%s'\n", m_ImageName.c_str());
        return GORVATH_EXIT_NO_IMAGE;
    }
    if (!AnalyseImage(image)) return GORVATH_EXIT_FAILED;
    bool ok;
    if (m_Convert)
        ok = ConvertImage(image);
    else if (m_Info.format == HDD_FORMAT_SAMARA)
        ok = ExtractSamaraPartitions(image);
    else
        ok = ExtractAltProPartitions(image);
    std::fflush(stdout);
    return ok ? GORVATH_EXIT_OK : GORVATH_EXIT_FAILED;
}

// ---- Analysis -----------------------------------------------------------

void CGorvath::ReportFormatOverride(const char* recognised, const char* asked) {
    Say("Формат образа опознан как '%s', но в опциях задано обрабатывать как '%s'\n", recognised, asked);
    Say("Образ будет обработан как '%s'\n", recognised);
}

void CGorvath::ReportFormatAssumed(const char* asked) {
    Say("Формат образа не опознан, но в опциях задано обрабатывать как '%s'\n", asked);
    Say("Образ будет обработан как '%s'\n", asked);
}

// Settles m_Info, and so the layout the image is handled as. A recognised layout wins over -a or
// -m, which then only bring a warning; otherwise the option decides, and without one the result is
// false.
bool CGorvath::DetectImageFormat(CHddFile& image) {
    HddCandidates seen;
    if (DetectHddImage(image, m_Info, &seen)) {
        if (m_Info.format == HDD_FORMAT_SAMARA && m_AltPro) ReportFormatOverride(kSamaraName, kAltProName);
        if (m_Info.format == HDD_FORMAT_ALTPRO && m_Samara) ReportFormatOverride(kAltProName, kSamaraName);
        return true;
    }
    if (m_Info.error == -1) return false;
    if (m_AltPro) {
        ReportFormatAssumed(kAltProName);
        // The candidate for the asked layout replaces m_Info whole; format is set by hand because
        // detection settled on none.
        m_Info = seen.altPro;
        m_Info.format = HDD_FORMAT_ALTPRO;
        return true;
    }
    if (m_Samara) {
        ReportFormatAssumed(kSamaraName);
        m_Info = seen.samara;
        m_Info.format = HDD_FORMAT_SAMARA;
        return true;
    }
    return false;
}

bool CGorvath::AnalyseImage(CHddFile& image) {
    if (!DetectImageFormat(image)) {
        Say(m_Info.error == -1 ? "Ошибка чтения файла!\n" : "Формат нераспознан!\n");
        return false;
    }
    PrintImageInfo();
    Say("\nКоличество разделов: %d\n", m_Info.partitionCount);
    // Done after detection, so an unrecognised image leaves no new folder behind. The bare file
    // names in ExtractPartition rely on this change of folder.
    PrepareWorkDirectory(false);
    return true;
}

void CGorvath::PrintImageInfo() const {
    Say("Тип образа: %s\n", m_Info.isHdi ? "HDI" : "IMG");
    Say("Формат образа: %s\n", FormatName(m_Info.format));
    Say("Геометрия\nКоличество цилиндров: %d\n", m_Info.cylinders);
    Say("Количество головок:   %d\n", m_Info.heads);
    Say("Количество секторов:  %d\n", m_Info.sectors);
}

// Moves the process into the -p folder; without -p the current folder stays. Extraction tries to
// create a missing folder, assembly does not.
void CGorvath::PrepareWorkDirectory(bool assembling) {
    if (m_WorkDir.empty()) return;
    const fs::path dir = WorkFolder();
    std::error_code ec;
    if (!assembling && !fs::exists(dir, ec)) {
        if (!fs::create_directory(dir, ec))
            Say("Не удалось создать директорию '%s' :%s \n", PathText(dir), ec.message().c_str());
    }
    fs::current_path(dir, ec);
    if (ec) Say("Не удалось найти директорию %s\n", PathText(dir));
}

fs::path CGorvath::WorkFolder() const {
    if (m_WorkDir.empty()) {
        std::error_code ec;
        return fs::current_path(ec);
    }
    // Counts from the start folder, so the answer is the same before and after
    // PrepareWorkDirectory: started in /data with -p out, it is /data/out both times.
    return m_WorkDir.is_absolute() ? m_WorkDir : m_StartDir / m_WorkDir;
}

// ---- Extraction ---------------------------------------------------------

void CGorvath::PrintDiskOs(DISK_OS_TYPE os) { Say("%s\n", WideText(DiskOsName(os)).c_str()); }

// Letters follow the table order, entry 0 being C. The sector is printed as a fixed 1 because lba
// is a whole number of tracks, so a partition starts on a track's first sector.
void CGorvath::PrintAltProListing(int i, const AltProEntry& e, uint64_t lba) {
    Say("part #%d:: %s: cyl = %d\thd = %d\tsec = 1\tlba = %llu\tlen = %d", i, CharText('C' + static_cast<unsigned>(i)).c_str(),
        e.cylinder, e.head, static_cast<unsigned long long>(lba), e.length);
    Say(e.writeProtected ? " [WP]\n" : " [ ]\n");
}

// The letter comes from the header's drive number, not from the table order: drive 2 shows as C.
void CGorvath::PrintSamaraListing(int i, uint32_t start, const SamaraHeader& h) {
    Say("part #%d:: %s: lba = %lu\tlen = %d\t", i, CharText('A' + (h.drive & 0xFF)).c_str(), static_cast<unsigned long>(start),
        h.length);
    Say("ldr=%06o bpar=%06o pg=%06o [", h.ldr, h.bpar, h.pg);
    static const char* const kFlags[] = {"BAD ", "WP ", "RP ", "FWP ", "FRP "};
    // Bit n prints name n: flags 5 has bits 0 and 2 set and prints BAD and RP.
    for (int bit = 0; bit < 5; ++bit)
        if (h.flags & (1 << bit)) Say("%s", kFlags[bit]);
    Say("]\n");
}

// A partition that fails is counted and the next one still tried; the result is true only with no
// errors.
bool CGorvath::ExtractAltProPartitions(CHddFile& image) {
    m_Info.error = 0;
    uint8_t table[kSectorSize];
    if (!image.Seek(SectorOffset(m_Info, kAltProTableSector)) || image.Read(table, kSectorSize) != static_cast<int64_t>(kSectorSize)) {
        m_Info.error = -1;
        Say("Ошибка чтения таблицы разделов формата '%s'\n", kAltProName);
        return false;
    }
    InvertSector(table);
    if (m_Info.partitionCount > kAltProMaxPartitions) {
        Say("Ошибка! В таблице %d разделов, а в таблице формата '%s' их может быть не больше %d.\n", m_Info.partitionCount,
            kAltProName, kAltProMaxPartitions);
        return false;
    }
    int errors = 0;
    for (int i = 0; i < m_Info.partitionCount; ++i) {
        const AltProEntry e = GetAltProEntry(table, i);
        // Cylinder and head give a track number, which times the sectors per track is the first
        // sector: cylinder 2, head 1 with 4 heads and 16 sectors is (2 * 4 + 1) * 16 = 144. The
        // cast makes the product 64 bits wide.
        const uint64_t lba = (static_cast<uint64_t>(e.cylinder) * m_Info.heads + e.head) * m_Info.sectors;
        PrintAltProListing(i, e, lba);
        if (!image.Seek(SectorOffset(m_Info, lba))) {
            Say("\nОшибка перемещения к разделу %d\n", i);
            ++errors;
        } else if (!ExtractPartition(image, i, e.length)) {
            Say("\nОшибка извлечения раздела %d\n", i);
            ++errors;
        }
    }
    Say("\nУспешно извлечено %d разделов\n", m_Info.partitionCount - errors);
    if (errors) Say("С ошибками - %d разделов\n", errors);
    return errors == 0;
}

// Needs two steps per partition, unlike AltPro: the table gives the start, and the header sector
// found there gives length and drive.
bool CGorvath::ExtractSamaraPartitions(CHddFile& image) {
    m_Info.error = 0;
    uint8_t table[kSectorSize];
    if (!image.Seek(SectorOffset(m_Info, kSamaraTableSector)) || image.Read(table, kSectorSize) != static_cast<int64_t>(kSectorSize)) {
        m_Info.error = -1;
        Say("Ошибка чтения таблицы разделов формата '%s'\n", kSamaraName);
        return false;
    }
    InvertSector(table);
    int errors = 0;
    const int count = m_Info.partitionCount > kSamaraMaxPartitions ? kSamaraMaxPartitions : m_Info.partitionCount;
    uint8_t header[kSectorSize];
    for (int i = 0; i < count; ++i) {
        const uint32_t start = GetSamaraStart(table, i);
        if (!image.Seek(SectorOffset(m_Info, start))) {
            Say("\nОшибка перемещения к начальному блоку раздела %d\n", i);
            ++errors;
            continue;
        }
        // Reading the header moves the file position to the sector after it, where the data
        // begins; ExtractPartition therefore needs no further seek.
        if (image.Read(header, kSectorSize) != static_cast<int64_t>(kSectorSize)) {
            Say("\nОшибка чтения начального блока раздела %d\n", i);
            ++errors;
            continue;
        }
        InvertSector(header);
        const SamaraHeader h = DecodeSamaraHeader(header);
        PrintSamaraListing(i, start, h);
        if (!ExtractPartition(image, i, h.length)) {
            Say("\nОшибка извлечения раздела %d\n", i);
            ++errors;
        }
    }
    Say("\nУспешно извлечено %d разделов\n", m_Info.partitionCount - errors);
    if (errors) Say("С ошибками - %d разделов\n", errors);
    return errors == 0;
}

// Copies count sectors from the image's current position, inverting them on the way, so the caller
// must have placed the image on the first data sector. 5000 sectors go in chunks of 2048, 2048 and
// 904; a count of 0 skips the loop and commits a file with nothing written to it.
bool CGorvath::ExtractPartition(CHddFile& image, int index, uint32_t count) {
    char name[32];
    std::snprintf(name, sizeof name, "%03d_part.bkd", index);
    const fs::path path(name);
    // Creating the partition file must never truncate the image being read.
    if (FileIdOf(path) == image.Id()) {
        Say("\nОшибка! Файл раздела %s - это сам образ HDD %s\n", name, m_ImageName.c_str());
        return false;
    }
    CHddFile out;
    if (!out.Open(path, CHddFile::Mode::Replace)) return false;

    uint32_t remaining = count;
    while (remaining > 0) {
        const size_t chunk = remaining < kChunkSectors ? remaining : kChunkSectors;
        const int64_t got = image.Read(m_Buffer.data(), chunk * kSectorSize);
        // Only whole sectors are kept: with 512-byte sectors, 1300 bytes read count as 2, and an
        // error (-1) or end of file as 0.
        const size_t whole = got > 0 ? static_cast<size_t>(got) / kSectorSize : 0;
        InvertSectors(m_Buffer.data(), whole);
        if (whole > 0 && out.Write(m_Buffer.data(), whole * kSectorSize) != whole * kSectorSize) {
            Say("\nОшибка записи в образ FDD %s\n", name);
            return false;
        }
        // A short read is handled after the write, so the sectors that did arrive are already in
        // the output.
        if (whole != chunk) {
            Say("\nОшибка чтения из образа HDD %s\n", m_ImageName.c_str());
            // A cut image: the partition keeps what could be copied.
            if (!out.Commit()) Say("\nОшибка записи в образ FDD %s\n", name);
            return false;
        }
        // Only a full chunk gets here, so remaining reaches 0 exactly and cannot wrap below it.
        remaining -= static_cast<uint32_t>(chunk);
    }
    if (!out.Commit()) {
        Say("\nОшибка записи в образ FDD %s\n", name);
        return false;
    }
    // The probe works from the path, so it comes after the commit. It only names the system found
    // and does not affect the result.
    const DiskProbeResult probe = ProbeDiskImage(path);
    Say("ОС: ");
    PrintDiskOs(probe.osType);
    return true;
}
