// The tape manager's decoder thread against the window's thread: rows
// deleted while the thread decodes their entries, results for rows that are
// gone, and the manager closed while the thread works. Built for
// ThreadSanitizer too, where this is the whole program.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <vector>

#include "common/RecordingHost.h"
#include "common/TestData.h"
#include "shell/TapeManager.h"
#include "tests/shell/tape/TapeShellRig.h"

using namespace tapeshell;
namespace fs = std::filesystem;

// The thread keeps the entry it works on (a real program of 15 KB, over a
// minute of tape signal to encode and decode), its result for a row that
// is gone is ignored, and the shut-down returns only once the thread has
// ended. Under AddressSanitizer an entry freed under the thread shows.
TEST(TapeDecoderThread, DeletingAndClosingWhileTheThreadDecodes) {
    REQUIRE_TESTDATA("programs/testbench/valley.bin");
    CRecordingHost host;
    ScopedHost scoped(host);
    TempDir dir("movra-tapethreads-");
    const fs::path prog = testdata::Path("programs/testbench/valley.bin");
    RecordingView view;
    {
        CTapeManager m(view, dir.path);
        m.Start();
        m.AddFiles({prog, prog, prog});
        ASSERT_EQ(m.Rows().size(), 3u);
        m.OnDeleteFiles({0, 1, 2});
        EXPECT_EQ(m.WalkTotal(), 0);
        CTapeDecoder::Result r;
        ASSERT_TRUE(view.Next(r)) << "the entry queued when its row went is still decoded";
        EXPECT_EQ(r.result, 0);
        const int repaints = view.repaints;
        m.OnTapeDecoded(r);
        EXPECT_EQ(view.repaints, repaints) << "a result for a deleted row is ignored";
        EXPECT_EQ(m.WalkIndex(), 0);
        EXPECT_EQ(view.Pending(), 0u) << "nothing further was queued";

        // A result whose id was never given changes nothing either.
        m.AddFiles({prog});
        m.OnTapeDecoded({999999, 0, {}});
        EXPECT_EQ(m.WalkIndex(), 0);
        // The real result of that row moves the walk on.
        ASSERT_TRUE(view.Next(r));
        m.OnTapeDecoded(r);
        EXPECT_EQ(m.WalkIndex(), 1);
        EXPECT_EQ(m.Rows()[0].entry->Get().length, 15782);

        // Closing while new rows decode.
        m.AddFiles({prog, prog});
        m.Shutdown();
        EXPECT_TRUE(m.Rows().empty());
        m.Shutdown();  // runs once
    }
    // At most the decode that was running when the manager closed posted a
    // result; it reaches nothing.
    EXPECT_LE(view.Pending(), 1u);
    EXPECT_TRUE(host.boxes.empty());
}

// Many short decodes while the window's thread adds and deletes rows in
// between: every result that arrives names a row that exists or is
// ignored, and the walk never runs past the rows.
TEST(TapeDecoderThread, RowsChangeWhileResultsArrive) {
    CRecordingHost host;
    ScopedHost scoped(host);
    TempDir dir("movra-tapethreads-");
    WriteBytes(dir / "A.bin", BinFile(01000, {1, 2, 3, 4}));
    RecordingView view;
    CTapeManager m(view, dir.path);
    m.Start();
    for (int round = 0; round < 20; ++round) {
        m.AddFiles({dir / "A.bin", dir / "A.bin"});
        CTapeDecoder::Result r;
        if (view.Pending() > 0 && view.Next(r)) m.OnTapeDecoded(r);
        if (round % 3 == 2) m.OnDeleteFiles({0, int(m.Rows().size()) - 1});
        EXPECT_LE(m.WalkIndex(), m.WalkTotal());
        EXPECT_EQ(m.WalkTotal(), int(m.Rows().size())) << round;
    }
    // Every listed row gets decoded; results keep coming until it has.
    auto undecoded = [&] {
        return std::any_of(m.Rows().begin(), m.Rows().end(), [](const auto& row) { return row.entry->WaveLength() == -1; });
    };
    while (undecoded()) {
        CTapeDecoder::Result r;
        ASSERT_TRUE(view.Next(r)) << "a listed row was never decoded";
        m.OnTapeDecoded(r);
    }
    for (const auto& row : m.Rows()) EXPECT_EQ(row.entry->Get().length, 4);
    m.Shutdown();
}
