#pragma once

// Adding and removing files through a file system's own calls, each followed
// by a fresh read of its catalogue, as the write tests of this folder do.

#include "common/FsInvariants.h"
#include "base/Text.h"
#include "explorer/BKFloppyImage_Prototype.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace writeops {

// The first catalogue entry named `name`; deleted ones only with `withDeleted`.
inline const BKCatalogEntry* FindNamed(const CBKFloppyImage_Prototype& fs, const std::wstring& name,
                                       bool withDeleted) {
    for (const auto& e : fs.Catalog())
        if (e.name == name && (withDeleted || !(e.flags & FS_ATTR_DELETED))) return &e;
    return nullptr;
}

// Writes `e` with `data`: 0 or the error code. The squeeze flag goes in as
// `squeezeIn` and comes back through `squeezeOut` when given.
inline int AddEntry(CBKFloppyImage_Prototype& fs, BKCatalogEntry e, const std::vector<uint8_t>& data,
                    bool* squeezeOut = nullptr, bool squeezeIn = false) {
    bool squeeze = squeezeIn;
    const int err = fs.WriteEntryData(e, data.data(), squeeze) ? 0 : fs.LastError();
    if (squeezeOut) *squeezeOut = squeeze;
    EXPECT_TRUE(fs.LoadCatalog());
    return err;
}

// Removes `found` (the entry named `name`): 0, the error code, or -1 when
// there is no such entry.
inline int RemoveFound(CBKFloppyImage_Prototype& fs, const BKCatalogEntry* found, const std::wstring& name,
                       bool force) {
    EXPECT_TRUE(found) << WideToUtf8(name);
    if (!found) return -1;
    BKCatalogEntry e = *found;
    const int err = fs.RemoveEntry(e, force) ? 0 : fs.LastError();
    EXPECT_TRUE(fs.LoadCatalog());
    return err;
}

// A fixture with one file system of type FS on an image held in memory:
// Make puts a new image in place and opens it; Reopen reads it afresh.
template <class FS, DISK_OS_TYPE OS>
class InMemoryFsTest : public ::testing::Test {
protected:
    void Make(std::vector<uint8_t> img) {
        image = std::make_unique<fsinv::MemoryImage>(std::move(img));
        Reopen();
    }
    void Reopen(bool write = true) {
        fs = fsinv::OpenInMemory<FS>(*image, OS, 0, write);
        ASSERT_TRUE(fs);
        ASSERT_TRUE(fs->LoadCatalog()) << fs->LastError();
    }
    const BKCatalogEntry* Find(const std::wstring& name) const { return FindNamed(*fs, name, true); }

    std::unique_ptr<fsinv::MemoryImage> image;
    std::unique_ptr<FS> fs;
};

}  // namespace writeops
