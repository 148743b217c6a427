// Block access to image files, memory images and the tracing wrapper.
#include "diskimage/BKBlockDevice.h"
#include "ImageBuilder.h"

#include <sys/stat.h>
#include <sys/types.h>

#include <numeric>

using namespace diskimage_test;

namespace {

// An image whose every byte tells where it lies, so a misplaced transfer
// shows.
Bytes Patterned(size_t blocks, size_t extra = 0) {
    // The step of 7 alone repeats every 256 bytes and would make all blocks alike. Adding i / 512
    // shifts each block by one: block 5 starts with 5, since 5 * 512 * 7 is a multiple of 256. A
    // read from the wrong block therefore differs in its first byte.
    Bytes img(blocks * 512 + extra);
    for (size_t i = 0; i < img.size(); ++i) img[i] = uint8_t(i * 7 + i / 512);
    return img;
}

}  // namespace

TEST(BlockDeviceTest, ClosedDeviceRefusesEverything) {
    CBKBlockDevice dev;
    uint8_t buf[512] = {};
    EXPECT_FALSE(dev.IsOpen());
    EXPECT_FALSE(dev.ReadBlocks(buf, 0, 1));
    EXPECT_FALSE(dev.WriteBlocks(buf, 0, 1));
    // The size is -1 without an open image, which keeps this state apart from an empty file, whose
    // size is 0.
    EXPECT_EQ(dev.GetSizeBytes(), -1);
    EXPECT_FALSE(dev.Rewind());
    EXPECT_TRUE(dev.Name().empty());
    dev.Close();  // harmless when nothing is open
    EXPECT_FALSE(dev.IsOpen());
}

TEST(BlockDeviceTest, ReadsWholeBlocksAtBlockTimes512) {
    TempDir dir;
    const Bytes img = Patterned(20, 100);  // a cut last block, as some real images have
    const auto path = dir.Write("a.img", img);
    CBKBlockDevice dev;
    ASSERT_TRUE(dev.Open(path, false));
    EXPECT_TRUE(dev.IsOpen());
    EXPECT_EQ(dev.Name(), path);
    EXPECT_EQ(dev.GetSizeBytes(), int64_t(img.size()));

    Bytes buf(3 * 512);
    ASSERT_TRUE(dev.ReadBlocks(buf.data(), 5, 3));
    EXPECT_TRUE(std::equal(buf.begin(), buf.end(), img.begin() + 5 * 512));
    // Block 19 is the last whole one; the 100 bytes after it belong to block 20, which cannot be
    // read.
    ASSERT_TRUE(dev.ReadBlocks(buf.data(), 19, 1));
    EXPECT_TRUE(std::equal(buf.begin(), buf.begin() + 512, img.begin() + 19 * 512));

    // Past the end, across the end, into the cut block: clean failures.
    EXPECT_FALSE(dev.ReadBlocks(buf.data(), 20, 1));
    // Blocks 18 and 19 exist, but the third one requested is the cut block 20, and that fails the
    // whole call.
    EXPECT_FALSE(dev.ReadBlocks(buf.data(), 18, 3));
    // In 32-bit arithmetic 0xFFFFFFFF + 1 wraps to 0, so a bounds check done in that width would
    // let this request through.
    EXPECT_FALSE(dev.ReadBlocks(buf.data(), 0xFFFFFFFFu, 1));
    EXPECT_TRUE(dev.ReadBlocks(buf.data(), 0, 0));
    EXPECT_TRUE(dev.Rewind());
}

TEST(BlockDeviceTest, WritingBlocksChangesExactlyThoseBytes) {
    TempDir dir;
    const Bytes original = Patterned(30);
    const auto path = dir.Write("w.img", original);
    Bytes data(2 * 512);
    for (size_t i = 0; i < data.size(); ++i) data[i] = uint8_t(0xA5 ^ i);
    {
        // The inner scope destroys the device before the file is compared, so the final check sees
        // what is left on disk after closing, while the read below goes through the device that is
        // still open.
        CBKBlockDevice dev;
        ASSERT_TRUE(dev.Open(path, true));
        ASSERT_TRUE(dev.WriteBlocks(data.data(), 7, 2));
        ASSERT_TRUE(dev.WriteBlocks(data.data(), 29, 1));  // the last block
        Bytes back(2 * 512);
        ASSERT_TRUE(dev.ReadBlocks(back.data(), 7, 2));
        EXPECT_EQ(back, data);
    }
    // Starting from the original bytes makes the comparison cover the untouched blocks and the
    // file length as well as the three written blocks.
    Bytes expected = original;
    std::copy(data.begin(), data.end(), expected.begin() + 7 * 512);
    std::copy(data.begin(), data.begin() + 512, expected.begin() + 29 * 512);
    EXPECT_EQ(ReadFile(path), expected);
}

TEST(BlockDeviceTest, ReadOnlyImageIsNeverWritten) {
    TempDir dir;
    const Bytes original = Patterned(10);
    const auto path = dir.Write("ro.img", original);
    // Taken before the device opens the file, so that a write of identical bytes, which a content
    // comparison misses, would still show in the time.
    const auto mtime = std::filesystem::last_write_time(path);
    {
        CBKBlockDevice dev;
        ASSERT_TRUE(dev.Open(path, false));
        Bytes data(512, 0x11);
        EXPECT_FALSE(dev.WriteBlocks(data.data(), 0, 1));
        EXPECT_FALSE(dev.WriteBlocks(data.data(), 3, 1));
    }
    EXPECT_EQ(ReadFile(path), original);
    EXPECT_EQ(std::filesystem::last_write_time(path), mtime);
}

TEST(BlockDeviceTest, OpenFailures) {
    TempDir dir;
    CBKBlockDevice dev;
    EXPECT_FALSE(dev.Open(dir.Path() / "missing.img", false));
    // A failed open must not leave the requested path behind as the device's name.
    EXPECT_TRUE(dev.Name().empty());
    // A folder is no image.
    EXPECT_FALSE(dev.Open(dir.Path(), false));
    // A FIFO would block the open until a writer came; it is refused at once.
    const auto fifo = dir.Path() / "pipe.img";
    // If the device opened the FIFO in blocking mode, this test would hang instead of failing, as
    // nothing ever opens the writing end.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_FALSE(dev.Open(fifo, false));
    EXPECT_FALSE(dev.Open(fifo, true));
    // A file without write permission opens for reading only.
    const auto ro = dir.Write("perm.img", Blocks(2));
    std::filesystem::permissions(ro, std::filesystem::perms::owner_read);
    // Root passes the permission check whatever the file's mode, so the refusal can only be
    // expected from other users.
    if (::geteuid() != 0) {
        EXPECT_FALSE(dev.Open(ro, true));
    }
    // The same device object has refused several opens by now and must still accept a good one.
    EXPECT_TRUE(dev.Open(ro, false));
    EXPECT_EQ(dev.Name(), ro);
}

TEST(BlockDeviceTest, EmptyFileOpensAndReadsNothing) {
    TempDir dir;
    CBKBlockDevice dev;
    ASSERT_TRUE(dev.Open(dir.Write("empty.img", {}), false));
    EXPECT_EQ(dev.GetSizeBytes(), 0);
    uint8_t buf[512];
    EXPECT_FALSE(dev.ReadBlocks(buf, 0, 1));
}

TEST(BlockDeviceTest, SizeAboveTwoGigabytesIsReportedWhole) {
    TempDir dir;
    const auto path = dir.Path() / "big.img";
    { std::ofstream f(path, std::ios::binary); }
    // That is 5368709632 bytes. Cut to 32 bits it would read 1073742336, a plausible but wrong
    // size.
    const uint64_t size = (uint64_t(5) << 30) + 512;  // sparse, takes no space
    std::filesystem::resize_file(path, size);
    CBKBlockDevice dev;
    ASSERT_TRUE(dev.Open(path, false));
    EXPECT_EQ(dev.GetSizeBytes(), int64_t(size));
    // The non-zero start value proves that the zero checked below was delivered by the read.
    uint8_t buf[512] = {1};
    // Block 10485760 starts at exactly 5 GiB, so its byte offset needs more than 32 bits although
    // the block number does not.
    ASSERT_TRUE(dev.ReadBlocks(buf, uint32_t(size / 512 - 1), 1));
    EXPECT_EQ(buf[0], 0);
    EXPECT_FALSE(dev.ReadBlocks(buf, uint32_t(size / 512), 1));
}

TEST(BlockDeviceTest, MemoryImage) {
    // The test shares ownership of the bytes with the store, which lets it inspect them after the
    // device has closed. The copy in the next line is needed because writes change the shared
    // vector itself.
    auto data = std::make_shared<Bytes>(Patterned(4, 10));
    const Bytes original = *data;
    CBKBlockDevice dev;
    ASSERT_TRUE(dev.Attach(std::make_unique<CMemoryBlockStore>(data), "mem"));
    EXPECT_EQ(dev.Name(), "mem");
    EXPECT_EQ(dev.GetSizeBytes(), int64_t(original.size()));
    Bytes buf(512);
    ASSERT_TRUE(dev.ReadBlocks(buf.data(), 3, 1));
    EXPECT_TRUE(std::equal(buf.begin(), buf.end(), original.begin() + 3 * 512));
    EXPECT_FALSE(dev.ReadBlocks(buf.data(), 4, 1));  // the 10-byte tail is no block

    std::fill(buf.begin(), buf.end(), 0x5A);
    ASSERT_TRUE(dev.WriteBlocks(buf.data(), 1, 1));
    // A write to the partial block is refused as the read was; the vector must neither grow nor
    // have its 10-byte tail changed.
    EXPECT_FALSE(dev.WriteBlocks(buf.data(), 4, 1));
    dev.Close();
    Bytes expected = original;
    std::fill(expected.begin() + 512, expected.begin() + 1024, 0x5A);
    EXPECT_EQ(*data, expected);

    CBKBlockDevice ro;
    // With false as its second argument the store refuses writes, though the vector behind it
    // could be changed.
    ASSERT_TRUE(ro.Attach(std::make_unique<CMemoryBlockStore>(data, false), "ro"));
    EXPECT_FALSE(ro.WriteBlocks(buf.data(), 0, 1));
    EXPECT_EQ(*data, expected);
    EXPECT_FALSE(CBKBlockDevice().Attach(nullptr, "none"));
}

TEST(BlockDeviceTest, TracingRecordsEveryTransfer) {
    auto data = std::make_shared<Bytes>(Blocks(8));
    // The trace is shared with the store that fills it, since the device takes over the store
    // itself.
    auto trace = std::make_shared<BlockTrace>();
    CBKBlockDevice dev;
    ASSERT_TRUE(dev.Attach(
        std::make_unique<CTracingBlockStore>(std::make_unique<CMemoryBlockStore>(data), trace), "traced"));
    Bytes buf(3 * 512, 0xEE);
    EXPECT_TRUE(dev.ReadBlocks(buf.data(), 0, 2));
    // The read above replaced the first two blocks of the buffer with zeros from the image.
    // Without this refill the writes would store zeros and the check of changed blocks would find
    // nothing.
    std::fill(buf.begin(), buf.end(), 0xEE);
    EXPECT_TRUE(dev.WriteBlocks(buf.data(), 5, 3));
    EXPECT_TRUE(dev.WriteBlocks(buf.data(), 1, 1));
    EXPECT_TRUE(dev.WriteBlocks(buf.data(), 6, 1));
    EXPECT_FALSE(dev.WriteBlocks(buf.data(), 7, 2));  // runs past the end
    EXPECT_EQ(dev.GetSizeBytes(), 8 * 512);

    // Each entry holds the write flag, first block, block count and outcome, in the order of the
    // calls. The failed write is listed too, with false at the end.
    const std::vector<BlockTransfer> expected = {
        {false, 0, 2, true}, {true, 5, 3, true}, {true, 1, 1, true}, {true, 6, 1, true}, {true, 7, 2, false}};
    EXPECT_EQ(trace->transfers, expected);
    // The block lists are sorted and free of duplicates: 6 was written twice but appears once, and
    // 8, touched only by the failed write, is absent.
    EXPECT_EQ(trace->WrittenBlocks(), (std::vector<uint32_t>{1, 5, 6, 7}));
    EXPECT_EQ(trace->ReadBlocks(), (std::vector<uint32_t>{0, 1}));
    // The blocks the trace names are the ones that changed.
    for (uint32_t b = 0; b < 8; ++b) {
        const bool written = b == 1 || (b >= 5 && b <= 7);
        EXPECT_EQ((*data)[b * 512], written ? 0xEE : 0) << "block " << b;
    }
    trace->Clear();
    EXPECT_TRUE(trace->transfers.empty());
}
