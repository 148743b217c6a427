// Bad input and faults: clear messages, bounded output, no crash, and a
// non-zero exit status for every failure.
#include "GorvathTestSupport.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace gorvath_test;

namespace {

const char* const kHelpFirstLine = "Программа для работы с образами винчестера БК0010-11\n";

TEST(GorvathCommandLine, HelpAndRejectedOptions) {
    TempDir dir;
    struct Case {
        std::vector<std::string> args;
        int exitCode;
        bool diagnostic;  // the parser's own words on standard error
    };
    const Case cases[] = {
        {{}, 0, false},
        {{"-?"}, 0, false},
        {{"--help"}, 0, false},
        {{"-a"}, 0, false},  // no image name
        {{"-x", "d.img"}, 2, true},
        {{"--bogus", "d.img"}, 2, true},
        {{"d.img", "-p"}, 2, true},  // missing argument
    };
    for (const Case& c : cases) {
        const RunResult r = RunGorvath(dir.path(), c.args);
        const std::string shown = c.args.empty() ? "(none)" : c.args[0];
        EXPECT_EQ(r.exitCode, c.exitCode) << shown;
        EXPECT_EQ(r.out.rfind(kHelpFirstLine, 0), 0u) << shown;
        EXPECT_NE(r.out.find("\nс помощью бесплатной утилиты dd -"), std::string::npos) << shown;
        EXPECT_EQ(!r.err.empty(), c.diagnostic) << shown << ": " << r.err;
    }
}

TEST(GorvathCommandLine, MissingOrUnreadableImageEndsWithOne) {
    TempDir dir;
    fs::create_directory(dir / "folder.img");
    for (const std::string name : {"nope.img", "folder.img"}) {
        const RunResult r = RunGorvath(dir.path(), {name});
        EXPECT_EQ(r.exitCode, 1) << name;
        EXPECT_EQ(r.out, "Не удалось открыть файл '" + name + "'\n");
    }
    // An image that cannot be created.
    WriteFile(dir / "a.bkd", Pattern(20, 1));
    const RunResult r = RunGorvath(dir.path(), {"-c", "10", "-h", "2", "-s", "10", "no/such/folder/hd"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out, "Не удалось создать файл 'no/such/folder/hd.img'\n");
}

TEST(GorvathAnalysis, UnrecognisedShortAndForcedImages) {
    TempDir dir;
    WriteFile(dir / "junk.img", Pattern(20, 7));
    WriteFile(dir / "tiny.img", Bytes(100, 1));

    RunResult r = RunGorvath(dir.path(), {"junk.img"});
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_EQ(r.out, "Формат нераспознан!\n");
    r = RunGorvath(dir.path(), {"tiny.img"});
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_EQ(r.out, "Ошибка чтения файла!\n");

    // The last of -a and -m counts. Forced as Samara, nothing passes the
    // header walk: no partition, and nothing is written.
    r = RunGorvath(dir.path(), {"-a", "-m", "junk.img"});
    EXPECT_EQ(r.out.rfind("Формат образа не опознан, но в опциях задано обрабатывать как 'Самара'\n"
                          "Образ будет обработан как 'Самара'\n", 0),
              0u)
        << r.out;
    EXPECT_NE(r.out.find("\nКоличество разделов: 0\n"), std::string::npos);
    r = RunGorvath(dir.path(), {"-m", "-a", "junk.img"});
    EXPECT_EQ(r.out.rfind("Формат образа не опознан, но в опциях задано обрабатывать как 'АльтПро'\n", 0), 0u) << r.out;

    // A recognised layout wins over the option.
    std::vector<Partition> parts(1);
    parts[0].data = Pattern(10, 1);
    WriteFile(dir / "alt.img", BuildAltPro(Geometry{10, 2, 10}, parts, false));
    r = RunGorvath(dir.path(), {"-m", "alt.img"});
    EXPECT_EQ(r.exitCode, 0) << r.out;
    EXPECT_EQ(r.out.rfind("Формат образа опознан как 'АльтПро', но в опциях задано обрабатывать как 'Самара'\n"
                          "Образ будет обработан как 'АльтПро'\n",
                          0),
              0u)
        << r.out;
}

TEST(GorvathAnalysis, TooManyPartitionsInAForcedAltProTable) {
    // A table whose count byte says 200: its entries would lie outside the
    // sector. Never recognised; forced with -a, refused.
    Bytes disk(40 * kSector, 0);
    PutWord(disk.data() + 7 * kSector, 255, 10);
    PutWord(disk.data() + 7 * kSector, 254, 2);
    PutWord(disk.data() + 7 * kSector, 253, 10);
    PutWord(disk.data() + 7 * kSector, 252, 200);
    Invert(disk.data(), disk.size());
    TempDir dir;
    WriteFile(dir / "many.img", disk);
    RunResult r = RunGorvath(dir.path(), {"many.img"});
    EXPECT_EQ(r.out, "Формат нераспознан!\n");
    r = RunGorvath(dir.path(), {"-a", "many.img"});
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_NE(r.out.find("Ошибка! В таблице 200 разделов"), std::string::npos) << r.out;
    EXPECT_FALSE(fs::exists(dir / "000_part.bkd"));
}

TEST(GorvathAssembleGeometry, ZeroOrOutOfRangeIsRefusedBeforeAnythingIsWritten) {
    const std::vector<std::vector<std::string>> cases = {
        {"-c", "0", "-h", "2", "-s", "10"},
        {"-c", "10"},  // heads and sectors not given
        {"-c", "abc", "-h", "2", "-s", "10"},
        {"-c", "-5", "-h", "2", "-s", "10"},
        {"-c", "70000", "-h", "2", "-s", "10"},  // would be 4464 in 16 bits
        {"-c", "65535", "-h", "1", "-s", "8"},
        {"-c", "100", "-h", "17", "-s", "17"},  // AltPro start word: 4 bits of head
        {"-c", "100", "-h", "4", "-s", "4"},    // AltPro table in sector 7 of the first track
        {"-m", "-c", "100", "-h", "4", "-s", "256"},
        {"-m", "-c", "100", "-h", "257", "-s", "10"},
        {"-c", "60000", "-h", "16", "-s", "255"},  // terabytes of filler: above 2 GiB
        {"-m", "-c", "65534", "-h", "256", "-s", "255"},
    };
    for (const auto& args : cases) {
        TempDir dir;
        std::vector<std::string> a = args;
        a.push_back("hd");
        const RunResult r = RunGorvath(dir.path(), a);
        std::string shown;
        for (const auto& s : args) shown += s + " ";
        EXPECT_EQ(r.exitCode, 2) << shown;
        EXPECT_EQ(r.out.rfind("Ошибка! Недопустимая геометрия диска", 0), 0u) << shown << "\n" << r.out;
        EXPECT_FALSE(fs::exists(dir / "hd.img")) << shown;
    }
}

TEST(GorvathAssembleGeometry, LeadingDigitsAreTaken) {
    TempDir dir;
    fs::create_directory(dir / "fl");
    WriteFile(dir / "fl" / "a.img", Pattern(20, 1));
    const RunResult r = RunGorvath(dir.path(), {"--cylinder", "1024x", "--head=2", "-s10", "-p", "fl", "hd"});
    EXPECT_EQ(r.exitCode, 0) << r.out;
    EXPECT_NE(r.out.find("Количество цилиндров: 1024\nКоличество головок:   2\nКоличество секторов:  10\n"), std::string::npos)
        << r.out;
    EXPECT_EQ(ReadFile(dir / "hd.img").size(), 1025u * 20 * kSector);
}

TEST(GorvathAssembleGeometry, EmptyFolderGivesNoTableAndFails) {
    TempDir dir;
    fs::create_directory(dir / "fl");
    for (const char* layout : {"-a", "-m"}) {
        const RunResult r = RunGorvath(dir.path(), {layout, "-c", "10", "-h", "2", "-s", "10", "-p", "fl", "hd"});
        EXPECT_EQ(r.exitCode, 2) << layout;
        EXPECT_NE(r.out.find("Не найдено ни одного образа дискеты"), std::string::npos) << r.out;
    }
    // A work folder that does not exist: the same, after its message.
    const RunResult r = RunGorvath(dir.path(), {"-c", "10", "-h", "2", "-s", "10", "-p", "missing", "hd"});
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_NE(r.out.find("Не удалось найти директорию " + (dir / "missing").string() + "\n"), std::string::npos) << r.out;
}

TEST(GorvathAssembleGeometry, SamaraTableHoldsAtMostSixtyFourPartitions) {
    TempDir dir;
    fs::create_directory(dir / "fl");
    for (int i = 0; i < 65; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "f%02d.img", i);
        WriteFile(dir / "fl" / name, Pattern(12, static_cast<uint8_t>(i)));
    }
    const RunResult r = RunGorvath(dir.path(), {"-m", "-c", "100", "-h", "4", "-s", "17", "-p", "fl", "hd"});
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_NE(r.out.find("Ошибка! В таблице формата 'Самара' не может быть больше 64 разделов.\n"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("f64.img"), std::string::npos);
    // The 64 that fit are a valid image.
    const RunResult s = RunGorvath(dir.path(), {"-p", "out", "hd.img"});
    EXPECT_EQ(s.exitCode, 0) << s.out;
    EXPECT_NE(s.out.find("\nУспешно извлечено 64 разделов\n"), std::string::npos);
}

TEST(GorvathAssembleGeometry, AltProStartCylinderHasElevenBits) {
    // One head of 8 sectors: the first image fills cylinders 1 to 2050, so
    // the second would start at cylinder 2051, past what a start word holds.
    TempDir dir;
    fs::create_directory(dir / "fl");
    WriteFile(dir / "fl" / "a.img", Pattern(16400, 1));
    WriteFile(dir / "fl" / "b.img", Pattern(20, 2));
    const RunResult r = RunGorvath(dir.path(), {"-c", "100", "-h", "1", "-s", "8", "-p", "fl", "hd"});
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_NE(r.out.find("Раздел: 001, файл: b.img\nОшибка! Превышение допустимого номера цилиндра!\n"), std::string::npos)
        << r.out;
    // The partition before it is still a valid image; the count was raised.
    const RunResult s = RunGorvath(dir.path(), {"-p", "out", "hd.img"});
    EXPECT_EQ(s.exitCode, 0) << s.out;
    EXPECT_NE(s.out.find("Количество цилиндров: 2051\n"), std::string::npos) << s.out;
    EXPECT_NE(s.out.find("\nУспешно извлечено 1 разделов\n"), std::string::npos);
    EXPECT_TRUE(ReadFile(dir / "out" / "000_part.bkd") == Pattern(16400, 1));
}

TEST(GorvathWriteFailures, FullDiskIsReportedAndFails) {
    if (!fs::exists("/dev/full")) GTEST_SKIP() << "/dev/full is not available";
    TempDir dir;
    fs::create_directory(dir / "fl");
    WriteFile(dir / "fl" / "a.img", Pattern(30, 1));

    // Assembly into a full disk: the image is written under a temporary
    // name, so the limit on file size stands in for the full disk. The old
    // file of the image's name stays.
    WriteFile(dir / "hd.img", Bytes(100, 7));
    RunOptions small;
    small.fileSizeLimit = 4 * kSector;
    RunResult r = RunGorvath(dir.path(), {"-c", "10", "-h", "2", "-s", "10", "-p", "fl", "hd"}, small);
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_NE(r.out.find("Ошибка записи в файл 'hd.img'"), std::string::npos) << r.out;
    EXPECT_TRUE(ReadFile(dir / "hd.img") == Bytes(100, 7));
    EXPECT_EQ(TempFilesIn(dir.path()), "");

    // Extraction of a partition into a full disk.
    std::vector<Partition> parts(2);
    parts[0].data = Pattern(10, 1);
    parts[1].data = Pattern(10, 2);
    WriteFile(dir / "d.img", BuildAltPro(Geometry{10, 2, 10}, parts, false));
    small.fileSizeLimit = 20 * kSector;  // the first partition is cut by the limit, the second is not
    parts[0].data = Pattern(30, 1);
    WriteFile(dir / "d.img", BuildAltPro(Geometry{10, 2, 10}, parts, false));
    r = RunGorvath(dir.path(), {"d.img"}, small);
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_NE(r.out.find("\nОшибка записи в образ FDD 000_part.bkd\n\nОшибка извлечения раздела 0\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("\nУспешно извлечено 1 разделов\nС ошибками - 1 разделов\n"), std::string::npos);
    EXPECT_TRUE(ReadFile(dir / "001_part.bkd") == parts[1].data);

    EXPECT_FALSE(fs::exists(dir / "000_part.bkd"));

    // Conversion into a full disk.
    r = RunGorvath(dir.path(), {"-o", "d.img"}, small);
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_NE(r.out.find("Ошибка записи в выходной образ"), std::string::npos) << r.out;
    EXPECT_FALSE(fs::exists(dir / "d.samara.img"));
    EXPECT_EQ(TempFilesIn(dir.path()), "");
}

// The output must never be one of the floppy images it is built from, under
// any name: a symbolic link or a hard link to one is refused, whatever its
// extension, and the floppy keeps its bytes.
TEST(GorvathWriteFailures, OutputLinkedToAnInputIsRefused) {
    TempDir dir;
    const Bytes floppy = Pattern(20, 3);
    WriteFile(dir / "empty.bkd", floppy);
    fs::create_symlink("empty.bkd", dir / "out.hdi");
    fs::create_hard_link(dir / "empty.bkd", dir / "out.raw");
    for (const std::vector<std::string>& args : {std::vector<std::string>{"-i", "-c", "20", "-h", "2", "-s", "10", "out"},
                                                 std::vector<std::string>{"-c", "20", "-h", "2", "-s", "10", "out.raw"}}) {
        const RunResult r = RunGorvath(dir.path(), args);
        EXPECT_EQ(r.exitCode, 2) << r.out;
        EXPECT_NE(r.out.find("- один из образов дискет"), std::string::npos) << r.out;
        EXPECT_TRUE(ReadFile(dir / "empty.bkd") == floppy);
    }
    EXPECT_TRUE(fs::is_symlink(dir / "out.hdi"));
    EXPECT_EQ(TempFilesIn(dir.path()), "");
}

// With no floppy image to assemble, an existing image of the name stays.
TEST(GorvathWriteFailures, NothingToAssembleKeepsTheOldImage) {
    TempDir dir;
    fs::create_directory(dir / "fl");
    WriteFile(dir / "old.hdi", Bytes(1000, 9));
    const RunResult r = RunGorvath(dir.path(), {"-i", "-c", "20", "-h", "2", "-s", "10", "-p", "fl", "old"});
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_NE(r.out.find("Не найдено ни одного образа дискеты"), std::string::npos) << r.out;
    EXPECT_TRUE(ReadFile(dir / "old.hdi") == Bytes(1000, 9));
}

// A FIFO is no image: refused at once, as an image to split and as an
// output name, instead of waiting for a writer that never comes.
TEST(GorvathWriteFailures, FifoIsRefusedWithoutWaiting) {
    TempDir dir;
    ASSERT_EQ(::mkfifo((dir / "pipe.img").c_str(), 0600), 0);
    RunResult r = RunGorvath(dir.path(), {"pipe.img"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out, "Не удалось открыть файл 'pipe.img'\n");
    // Among the floppy images of an assembly it is passed over.
    WriteFile(dir / "a.img", Pattern(20, 1));
    r = RunGorvath(dir.path(), {"-c", "20", "-h", "2", "-s", "10", "hd.hdd"});
    EXPECT_EQ(r.exitCode, 0) << r.out;
    EXPECT_EQ(r.out.find("pipe.img"), std::string::npos) << r.out;
}

// Ctrl-C during an assembly: the temporary file goes, the old image stays.
TEST(GorvathWriteFailures, InterruptedAssemblyLeavesNoPartialImage) {
    TempDir dir;
    fs::create_directory(dir / "fl");
    WriteFile(dir / "fl" / "a.img", Pattern(20, 1));
    WriteFile(dir / "hd.img", Bytes(100, 5));
    RunOptions opt;
    opt.interruptOn = ".hd.img.";
    // About 160 MB of padding: far longer than the signal takes to arrive.
    const RunResult r = RunGorvath(dir.path(), {"-c", "1000", "-h", "16", "-s", "20", "-p", "fl", "hd"}, opt);
    EXPECT_EQ(r.exitCode, 128 + SIGINT) << r.out;
    EXPECT_TRUE(ReadFile(dir / "hd.img") == Bytes(100, 5));
    EXPECT_EQ(TempFilesIn(dir.path()), "");
}

TEST(GorvathWriteFailures, ImageIsNeverOverwrittenByItsOwnOutput) {
    std::vector<Partition> parts(1);
    parts[0].data = Pattern(10, 1);
    const Bytes image = BuildAltPro(Geometry{10, 2, 10}, parts, false);
    TempDir dir;
    // Named like the first partition file, in the folder it is split into.
    WriteFile(dir / "000_part.bkd", image);
    const RunResult r = RunGorvath(dir.path(), {"000_part.bkd"});
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_NE(r.out.find("Ошибка! Файл раздела 000_part.bkd - это сам образ HDD"), std::string::npos) << r.out;
    EXPECT_TRUE(ReadFile(dir / "000_part.bkd") == image);
}

TEST(GorvathConvertLimits, TablePointingPastTheEndIsReportedAndTheLayoutKept) {
    std::vector<Partition> parts(2);
    parts[0].data = Pattern(25, 1);
    parts[1].data = Pattern(40, 2);
    Bytes image = BuildAltPro(Geometry{20, 2, 10}, parts, false);
    image.resize((parts[1].lba + 10) * kSector);  // the second partition is cut
    TempDir dir;
    WriteFile(dir / "t.img", image);
    const RunResult r = RunGorvath(dir.path(), {"-o", "t.img"});
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_NE(r.out.find("\nОшибка чтения из входного образа\n\nОшибка извлечения раздела 1\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("\nУспешно сконвертировано 1 разделов\nС ошибками - 1 разделов\n"), std::string::npos);
    // The converted image still has both partitions where its table says:
    // what the source held, then zeros.
    const RunResult s = RunGorvath(dir.path(), {"-p", "out", "t.samara.img"});
    EXPECT_EQ(s.exitCode, 0) << s.out;
    EXPECT_TRUE(ReadFile(dir / "out" / "000_part.bkd") == parts[0].data);
    const Bytes second = ReadFile(dir / "out" / "001_part.bkd");
    ASSERT_EQ(second.size(), 40 * kSector);
    EXPECT_TRUE(std::equal(second.begin(), second.begin() + 10 * kSector, parts[1].data.begin()));
}

TEST(GorvathConvertLimits, UnwritableTargetGeometryAndCountAreRefused) {
    TempDir dir;
    // A valid table that claims 65000 cylinders of 16 x 255 sectors: the
    // converted image would be padded to terabytes.
    std::vector<Partition> one(1);
    one[0].data = Pattern(8, 1);
    WriteFile(dir / "huge.img", BuildAltPro(Geometry{2, 16, 255}, one, false, 65000));
    RunResult r = RunGorvath(dir.path(), {"-o", "huge.img"});
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_NE(r.out.find("недопустима для формата 'Самара'"), std::string::npos) << r.out;
    EXPECT_FALSE(fs::exists(dir / "huge.samara.img"));

    // 65 partitions do not fit a Samara table.
    std::vector<Partition> many(65);
    for (auto& p : many) p.data = Pattern(1, 3);
    WriteFile(dir / "many.img", BuildAltPro(Geometry{20, 4, 8}, many, false));
    r = RunGorvath(dir.path(), {"-o", "many.img"});
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_NE(r.out.find("Ошибка! В образе 65 разделов, а в таблице формата 'Самара' их может быть не больше 64.\n"),
              std::string::npos)
        << r.out;
    EXPECT_FALSE(fs::exists(dir / "many.samara.img"));
}

}  // namespace
