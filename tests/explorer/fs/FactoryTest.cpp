// The factory that turns a recognised disk system into its file-system
// object, and the checks every file system's add shares.
#include "common/FsInvariants.h"
#include "explorer/BKFloppyImage_ANDos.h"
#include "explorer/BKFloppyImage_AODOS.h"
#include "explorer/BKFloppyImage_CSIDOS3.h"
#include "explorer/BKFloppyImage_DaleOS.h"
#include "explorer/BKFloppyImage_HCDOS.h"
#include "explorer/BKFloppyImage_Holografy.h"
#include "explorer/BKFloppyImage_MKDOS.h"
#include "explorer/BKFloppyImage_MSDOS.h"
#include "explorer/BKFloppyImage_MicroDOS.h"
#include "explorer/BKFloppyImage_NORD.h"
#include "explorer/BKFloppyImage_Optok.h"
#include "explorer/BKFloppyImage_RT11.h"
#include "explorer/FileSystemFactory.h"

#include <gtest/gtest.h>

#include <typeinfo>

namespace {

// The reference member is safe to keep because type_info objects live until the program ends.
struct Row {
    DISK_OS_TYPE type;
    const std::type_info& cls;
};

// DXDOS shares its class with ANDOS, so 13 types map to 12 classes. Both tests loop over this
// table, so a row added here is covered by each of them.
const Row kRows[] = {
    {DISK_OS_TYPE::ANDOS, typeid(CBKFloppyImage_ANDos)},   {DISK_OS_TYPE::MKDOS, typeid(CBKFloppyImage_MKDos)},
    {DISK_OS_TYPE::AODOS, typeid(CBKFloppyImage_AODos)},   {DISK_OS_TYPE::NORD, typeid(CBKFloppyImage_Nord)},
    {DISK_OS_TYPE::MICRODOS, typeid(CBKFloppyImage_MicroDos)}, {DISK_OS_TYPE::CSIDOS3, typeid(CBKFloppyImage_Csidos3)},
    {DISK_OS_TYPE::RT11, typeid(CBKFloppyImage_RT11)},     {DISK_OS_TYPE::HCDOS, typeid(CBKFloppyImage_HCDos)},
    {DISK_OS_TYPE::DXDOS, typeid(CBKFloppyImage_ANDos)},   {DISK_OS_TYPE::OPTOK, typeid(CBKFloppyImage_Optok)},
    {DISK_OS_TYPE::HOLOGRAFY, typeid(CBKFloppyImage_Holography)}, {DISK_OS_TYPE::DALE, typeid(СBKFloppyImage_DaleOS)},
    {DISK_OS_TYPE::MSDOS, typeid(CBKFloppyImage_MSDOS)},
};

TEST(FileSystemFactory, EveryRecognisedSystemGetsItsClassAndNothingElseGetsOne) {
    // One zeroed image of 40 blocks serves every row, since the choice must follow from the type
    // handed to Probe and not from disk contents.
    fsinv::MemoryImage img(std::vector<uint8_t>(40 * 512, 0));
    for (const Row& row : kRows) {
        // The offset is nonzero so that a class which drops it and keeps 0 fails the baseOffset
        // check below.
        auto fs = CreateFileSystem(img.Probe(row.type, 1024));
        ASSERT_TRUE(fs) << int(row.type);
        // Dereferencing gives the type of the object itself; typeid(fs) would name the pointer
        // type. The match is exact, so a derived class would fail too.
        EXPECT_EQ(typeid(*fs), row.cls) << int(row.type);
        // For DXDOS and ANDOS this is what tells the two apart, as their class is the same.
        EXPECT_EQ(fs->ImageInfo().osType, row.type);
        EXPECT_EQ(fs->ImageInfo().baseOffset, 1024u);
        EXPECT_FALSE(fs->IsOpen());
    }
    // Other types, including numbers forced in by a cast, must give an empty pointer.
    for (DISK_OS_TYPE t : {DISK_OS_TYPE::READ_ERROR, DISK_OS_TYPE::UNKNOWN, DISK_OS_TYPE(14), DISK_OS_TYPE(-2)})
        EXPECT_FALSE(CreateFileSystem(img.Probe(t))) << int(t);
}

// Before any system looks at its catalogue, an add is refused the same way
// everywhere: a closed image, a read-only one, a directory, a link, a
// negative size; the squeeze flag always comes back cleared.
TEST(FileSystemFactory, AddRefusalsAreTheSameOnEverySystem) {
    struct Case {
        const char* what;
        bool open, readOnly;
        uint32_t flags;
        int32_t size;
        IMAGE_ERROR_NUMBER error;
    };
    // Each case breaks a single rule, so the expected error is unambiguous: the directory and the
    // link have size 0, not a negative one.
    const Case cases[] = {
        {"closed", false, false, 0, 10, IMAGE_ERROR_IMAGE_NOT_OPEN},
        {"read-only", true, true, 0, 10, IMAGE_ERROR_WRITE_PROTECTED},
        {"directory", true, false, FS_ATTR_DIR, 0, IMAGE_ERROR_NOT_A_FILE},
        {"link", true, false, FS_ATTR_LINK, 0, IMAGE_ERROR_NOT_A_FILE},
        {"negative size", true, false, 0, -1, IMAGE_ERROR_NOT_A_FILE},
    };
    const uint8_t data[16] = {};
    for (const Row& row : kRows) {
        for (const Case& c : cases) {
            // A fresh image per case starts with an empty trace and carries nothing over from the
            // case before.
            fsinv::MemoryImage img(std::vector<uint8_t>(40 * 512, 0));
            auto fs = CreateFileSystem(img.Probe(row.type));
            ASSERT_TRUE(fs);
            if (c.open) {
                // Store and OpenStore take the flag in opposite senses, hence the negation.
                ASSERT_TRUE(fs->OpenStore(img.Store(!c.readOnly), c.readOnly));
            }
            BKCatalogEntry e;
            e.name = L"NEW.BIN";
            e.flags = c.flags;
            e.size = c.size;
            // Starts true, or the check that the refusal cleared it would prove nothing.
            bool squeeze = true;
            EXPECT_FALSE(fs->WriteEntryData(e, data, squeeze)) << int(row.type) << " " << c.what;
            EXPECT_EQ(fs->LastError(), c.error) << int(row.type) << " " << c.what;
            EXPECT_FALSE(squeeze) << int(row.type) << " " << c.what;
            // The trace is not cleared after OpenStore, so opening must not transfer any blocks
            // either.
            EXPECT_TRUE(img.trace->transfers.empty()) << int(row.type) << " " << c.what << ": nothing read or written";
        }
    }
}

}  // namespace
