// Video capture: the encoder's command line from the template, a real
// capture through Debian's ffmpeg checked with ffprobe, and encoders that
// are missing, not a command, or die at once.
#include <gtest/gtest.h>

#include <cstdio>
#include <unistd.h>

#include "ScreenRig.h"
#include "base/Text.h"
#include "core/bk11/Bk11Rig.h"

using namespace screentest;

namespace {

constexpr int kBK001001 = 1;
const wchar_t* kDefaultTemplate =
    L"ffmpeg.exe -y -f rawvideo -vcodec rawvideo -s %dx%d -pix_fmt bgra -framerate 48.828 -i - -c:v libx264 "
    L"-crf 18 -preset slow -vf scale=1024:768";

std::string Shell(const std::string& cmd) {
    std::string out;
    if (FILE* f = popen(cmd.c_str(), "r")) {
        char buf[256];
        while (fgets(buf, sizeof buf, f)) out += buf;
        pclose(f);
    }
    return out;
}

bool HaveProgram(const char* name) { return Shell(std::string("command -v ") + name).size() > 0; }

TEST(CaptureArguments, TemplateBecomesAnArgumentList) {
    using V = std::vector<std::string>;
    struct C {
        const wchar_t* tmpl;
        V args;
    };
    const C cases[] = {
        {kDefaultTemplate,
         V{"ffmpeg", "-y", "-f", "rawvideo", "-vcodec", "rawvideo", "-s", "512x256", "-pix_fmt", "bgra", "-framerate",
           "48.828", "-i", "-", "-c:v", "libx264", "-crf", "18", "-preset", "slow", "-vf", "scale=1024:768", "/o/c.mp4"}},
        // Quotes group blanks; a third %d and other formats stay text.
        {L"\"my enc.EXE\"  -s %dx%d -t %d %s %n %%", V{"my enc", "-s", "512x256", "-t", "%d", "%s", "%n", "%", "/o/c.mp4"}},
        {L"", V{}},
        {L"   ", V{}},
        {L"\"\" -i -", V{}},
    };
    for (const C& c : cases) {
        EXPECT_EQ(CScreenCore::CaptureArguments(c.tmpl, 512, 256, "/o/c.mp4"), c.args) << WideToUtf8(c.tmpl);
    }
}

struct CaptureRig {
    explicit CaptureRig(const std::wstring& commandLine) : m(kBK001001), tmpl(commandLine) {
        DefaultPalettes();
        s.InitColorTables();
        m.p->SetScreen(&s);
        m.p->ResetMachine();
        dir = bk11::ScratchDir();
        g_ScreenshotsFolder = dir;
    }
    ~CaptureRig() {
        m.p->SetScreen(nullptr);
        s.StopCapture();
        s.WaitForEncoders();
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
    CScreenCore s;
    machine::Machine m;
    std::wstring tmpl;
    std::filesystem::path dir;
};

TEST(Capture, TenSecondsThroughFfmpegGiveOneVideoFramePerEmulatedFrame) {
    REQUIRE_TESTDATA("roms/basic10_1.rom");
    if (!HaveProgram("ffmpeg") || !HaveProgram("ffprobe")) GTEST_SKIP() << "ffmpeg or ffprobe is not installed";
    // The system's template without its scaling, and quick to encode.
    CaptureRig r(L"ffmpeg.exe -y -f rawvideo -vcodec rawvideo -s %dx%d -pix_fmt bgra -framerate 48.828 -i - "
                 L"-c:v libx264 -crf 18 -preset ultrafast -pix_fmt yuv420p");
    r.m.RunSeconds(1.0);
    ASSERT_TRUE(r.s.StartCapture(L"20260101-120000", r.tmpl));
    EXPECT_TRUE(r.s.IsCapturing());
    const uint64_t before = r.m.p->GetFrameCount();
    r.m.RunSeconds(10.0);
    const uint64_t frames = r.m.p->GetFrameCount() - before;
    r.s.StopCapture();
    r.s.WaitForEncoders();
    EXPECT_FALSE(r.s.TakeCaptureFailure());
    EXPECT_NEAR(double(frames), 488.28, 1.0);
    const std::filesystem::path mp4 = r.dir / "capture_20260101-120000.mp4";
    ASSERT_TRUE(std::filesystem::exists(mp4));
    const std::string probe = Shell("ffprobe -v error -count_frames -select_streams v:0 -show_entries "
                                  "stream=codec_name,width,height,nb_read_frames -of csv=p=0 '" + mp4.string() + "'");
    EXPECT_EQ(probe, "h264,512,256," + std::to_string(frames) + "\n");
}

TEST(Capture, BadEncodersLeaveTheMachineRunning) {
    REQUIRE_TESTDATA("roms/basic10_1.rom");
    {
        // Not a command at all, or no command.
        for (const wchar_t* t : {L"no-such-encoder-here -i - %dx%d", L"", L"/ -i -"}) {
            CaptureRig r(t);
            EXPECT_FALSE(r.s.StartCapture(L"x", r.tmpl)) << WideToUtf8(t);
            EXPECT_FALSE(r.s.IsCapturing());
            r.m.RunSeconds(0.1);
        }
    }
    {
        // An encoder that exits at once: the capture ends with a failure the
        // window reports, and the machine goes on.
        CaptureRig r(L"true");
        ASSERT_TRUE(r.s.StartCapture(L"x", r.tmpl));
        r.s.WaitForEncoders();  // it has exited: the pipe has no reader
        const uint64_t before = r.m.p->GetFrameCount();
        r.m.RunSeconds(0.5);
        EXPECT_GT(r.m.p->GetFrameCount() - before, 20u);
        EXPECT_FALSE(r.s.IsCapturing());
        EXPECT_TRUE(r.s.TakeCaptureFailure());
        EXPECT_FALSE(r.s.TakeCaptureFailure());
    }
    {
        // A second start ends the first encoder's input first: both files are
        // finished.
        if (!HaveProgram("ffmpeg")) GTEST_SKIP() << "ffmpeg is not installed";
        CaptureRig r(L"ffmpeg -y -f rawvideo -s %dx%d -pix_fmt bgra -i - -c:v rawvideo -f nut");
        ASSERT_TRUE(r.s.StartCapture(L"a", r.tmpl));
        r.m.RunSeconds(0.2);
        ASSERT_TRUE(r.s.StartCapture(L"b", r.tmpl));
        r.m.RunSeconds(0.2);
        r.s.StopCapture();
        r.s.WaitForEncoders();
        EXPECT_GT(std::filesystem::file_size(r.dir / "capture_a.mp4"), 512u * 256 * 4 * 5);
        EXPECT_GT(std::filesystem::file_size(r.dir / "capture_b.mp4"), 512u * 256 * 4 * 5);
    }
}

}  // namespace
