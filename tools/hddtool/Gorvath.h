#pragma once
// Gorvath, the hard-disk image tool: splits an AltPro or Samara image into
// floppy images of its partitions, assembles one from a folder of floppy
// images, and converts between the two layouts.
//
// Everything it says goes to standard output as UTF-8 text; the option
// parser (glibc's getopt_long) writes its own diagnostics to standard error.
#include "diskimage/DiskProbe.h"
#include "diskimage/HddFile.h"
#include "diskimage/HddImage.h"

#include <cstdint>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

// Exit codes. The image that cannot be opened or created ends with 1;
// any other failure (an unrecognised image, a partition that could not be
// extracted, an image whose table could not be written, a rejected
// command line) with 2.
enum : int {
    GORVATH_EXIT_OK = 0,
    GORVATH_EXIT_NO_IMAGE = 1,
    GORVATH_EXIT_FAILED = 2,
};

// Reads a number as the C library's decimal conversion does: leading blanks,
// a sign, the leading digits (0 when there are none); saturates far out of
// range. "1024x" gives 1024, "abc" 0.
int64_t ParseDecimalOption(const char* text);

class CGorvath {
public:
    CGorvath();
    // One run on a command line (argv[0] is the program name); the result
    // is the exit code.
    int Run(int argc, char** argv);

private:
    // One floppy image found for assembly, probed before it is written.
    struct FloppyImage {
        std::filesystem::path path;
        std::string name;  // the last path component, for messages
        int64_t sizeBytes = 0;
        uint32_t fileBlocks = 0;  // size rounded up to whole blocks
        uint32_t count = 0;       // sectors the partition gets
        DISK_OS_TYPE os = DISK_OS_TYPE::READ_ERROR;
    };
    struct CopyOutcome {
        bool readError = false;
        bool writeError = false;
        bool pastEnd = false;  // the source ended first; the rest are zeros
    };

    // Command line (Gorvath.cpp)
    bool ParseOptions(int argc, char** argv, int& exitCode);
    static void PrintUsage();

    // Analysis and extraction (Gorvath.cpp)
    void PrintImageInfo() const;
    bool AnalyseImage(CHddFile& image);
    bool DetectImageFormat(CHddFile& image);
    static void ReportFormatOverride(const char* recognised, const char* asked);
    static void ReportFormatAssumed(const char* asked);
    void PrepareWorkDirectory(bool assembling);
    bool ExtractAltProPartitions(CHddFile& image);
    bool ExtractSamaraPartitions(CHddFile& image);
    bool ExtractPartition(CHddFile& image, int index, uint32_t count);
    static void PrintDiskOs(DISK_OS_TYPE os);
    static void PrintAltProListing(int i, const AltProEntry& e, uint64_t lba);
    static void PrintSamaraListing(int i, uint32_t start, const SamaraHeader& h);

    // Assembly and conversion (HddWriter.cpp)
    int AssembleImage();
    bool CreateImage(CHddFile& target, const std::vector<std::filesystem::path>& images);
    bool AssembleAltProImage(CHddFile& target, const std::vector<std::filesystem::path>& images);
    bool AssembleSamaraImage(CHddFile& target, const std::vector<std::filesystem::path>& images);
    bool ConvertImage(CHddFile& source);
    bool ConvertAltProToSamara(CHddFile& source, const std::filesystem::path& targetName);
    bool ConvertSamaraToAltPro(CHddFile& source, const std::filesystem::path& targetName);
    bool StartConvertedImage(CHddFile& target, HddImageInfo& t, uint8_t format, const std::filesystem::path& targetName,
                             bool& headerFailed);
    bool FinishConvertedImage(CHddFile& target, const std::string& targetText, int converted, bool tableWritten,
                              bool headerFailed);
    std::vector<std::filesystem::path> CollectFloppyImages(const std::filesystem::path& folder, const HostFileId& self) const;
    bool ProbeFloppyImage(FloppyImage& f) const;
    CopyOutcome InsertFloppyImage(CHddFile& target, HddImageInfo& info, const FloppyImage& f);
    bool PadTrack(CHddFile& target, HddImageInfo& info, uint32_t count);
    bool PadDisk(CHddFile& target, HddImageInfo& info);
    CopyOutcome CopySectors(CHddFile& source, CHddFile& target, HddImageInfo& info, uint32_t count);
    CopyOutcome CopyRun(CHddFile& source, CHddFile& target, uint64_t count, bool invert);
    bool WriteFiller(CHddFile& target, uint64_t count);
    bool WriteSector(CHddFile& target, int64_t offset, const uint8_t* sector);
    std::filesystem::path WorkFolder() const;

    // Options
    uint8_t m_AltPro = 0;
    uint8_t m_Samara = 0;
    uint8_t m_Assemble = 0;
    uint8_t m_Convert = 0;
    uint8_t m_Hdi = 0;
    int64_t m_Cylinders = 0;  // as typed; checked before use
    int64_t m_Heads = 0;
    int64_t m_Sectors = 0;
    std::filesystem::path m_WorkDir;
    std::filesystem::path m_StartDir;
    std::string m_ImageName;  // as given (UTF-8), with the assembly's extension
    std::string m_WriteName;  // the file being written, for the padding's messages

    HddImageInfo m_Info;
    bool m_TableWritten = false;  // the assembled image is complete
    std::minstd_rand m_Random;
    std::vector<uint8_t> m_Buffer;  // one transfer chunk
};
