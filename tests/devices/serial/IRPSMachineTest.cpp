// The serial line in a whole machine: the TMOS diagnostics print their pass
// lines through it to the console, and a BK echo program answers a line
// typed on the far side of a pseudo-terminal.
#include <gtest/gtest.h>

#include <string>

#include "SerialRig.h"
#include "base/Text.h"
#include "devices/BusDevices.h"
#include "devices/floppy/FDDStd.h"
#include "tests/core/machine/MachineRig.h"

using namespace serialtest;
using namespace machine;
using namespace std::chrono_literals;

namespace {

std::string Printable(const std::wstring& s) {
    std::string out;
    for (wchar_t ch : s) {
        if (ch >= 32 && ch < 127) {
            out += char(ch);
        } else {
            out += "\\" + std::to_string(int(ch));
        }
    }
    return out;
}

size_t Count(const std::wstring& text, const std::wstring& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::wstring::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

// A BK-0010 with the floppy controller and its 16 KB of RAM at 0120000, and
// the serial line on the console. The controller's 4 KB ROM leaves
// 0170000-0177577 unanswered: the I/O page starts at 0170000, and the
// diagnostics, written for DEC machines, find memory without a hole below it
// (the interrupt test sizes memory by scanning up to the first address that
// does not answer).
struct TmosMachine {
    ScopedLineSettings line{Settings()};
    std::unique_ptr<Machine> m;

    static LineSettings Settings() {
        LineSettings s;
        s.speed = 9600;
        return s;
    }

    TmosMachine() {
        RegisterBusDevices();
        SetRomKey(40099, Rom("disk_326.rom"));  // "FDD KNGMD"
        for (int i = 0; i < 4; ++i) g_Config.SetDriveImage(i, WideToPath(L"<empty>"));
        m = std::make_unique<Machine>(0);
        m->p->RemoveAllDevices();
        EXPECT_TRUE(m->p->AddDevice(MPI_BK0010));
        EXPECT_TRUE(m->p->AddDevice(MPI_FDD_STD326MEM));
        EXPECT_TRUE(m->p->AddDevice(MPI_IRPS));
        EXPECT_TRUE(m->p->ResetMachine());
    }

    // Loads the image at 0 and runs it from 0200 until `passes` pass lines
    // were printed or the host time runs out.
    std::wstring Run(const std::filesystem::path& image, const std::wstring& passLine, int passes) {
        const auto bytes = testdata::ReadAll(image);
        for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
            m->p->PokeWord(uint16_t(i), uint16_t(bytes[i] | bytes[i + 1] << 8));
        }
        m->Cpu().SetPC(0200);
        m->Cpu().SetPSW(0);
        // The machine runs on its own thread, unpaced. The interrupt test
        // sends a character, enables the transmit interrupt and waits for
        // it, counting on the few instructions in between to take less
        // machine time than the character does on the line.
        m->p->StartEmulation();
        const auto end = std::chrono::steady_clock::now() + 60s;
        std::wstring out;
        while (std::chrono::steady_clock::now() < end) {
            std::this_thread::sleep_for(5ms);
            out = m->host.ConsoleOutput();
            if (int(Count(out, passLine)) >= passes) break;
        }
        m->p->StopEmulation();
        return out;
    }
};

TEST(IRPSMachine, TmosInstructionDiagnosticPrintsItsPassLines) {
    REQUIRE_TESTDATA("programs/tmos/791401.raw");
    REQUIRE_TESTDATA("roms/disk_326.rom");
    REQUIRE_TESTDATA("roms/monit10.rom");
    TmosMachine t;
    // "\r\n\016k prohod" on the wire: the console shows the line end and
    // drops the carriage return and the shift-out.
    const std::wstring out = t.Run(testdata::Path("programs/tmos/791401.raw"), L"\r\nk prohod", 3);
    EXPECT_EQ(Count(out, L"\r\nk prohod"), 3u) << Printable(out) << "\nfixture " << t.m->p->PeekWord(0402);
}

TEST(IRPSMachine, TmosInterruptDiagnosticPrintsItsPassLines) {
    REQUIRE_TESTDATA("programs/tmos/791404.raw");
    REQUIRE_TESTDATA("roms/disk_326.rom");
    REQUIRE_TESTDATA("roms/monit10.rom");
    TmosMachine t;
    const std::wstring out = t.Run(testdata::Path("programs/tmos/791404.raw"), L"\r\nK pPOXOd", 3);
    EXPECT_EQ(Count(out, L"\r\nK pPOXOd"), 3u) << Printable(out) << "\nfixture " << t.m->p->PeekWord(0402);
}

TEST(IRPSMachine, ACharacterKeepsTheTransmitterBusyForItsTimeOnTheLine) {
    RegisterBusDevices();
    LineSettings s;
    s.speed = 1200;  // 10 bits: 8.33 ms, 25000 ticks at 3 MHz
    ScopedLineSettings line(s);
    Machine m(1, false);
    ASSERT_TRUE(m.p->AddDevice(MPI_IRPS));
    ASSERT_TRUE(m.p->ResetMachine());
    m.Cpu().SetPC(01000);
    m.p->PokeWord(01000, 0000777);  // BR .
    m.p->PokeWord(0177566, 'A');
    // However long the host takes, the machine sees the line busy...
    m.p->RunTicks(24000);
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(m.host.ConsoleOutput(), L"A");
    EXPECT_EQ(m.p->PeekWord(0177564), 0);
    // ...until the character's time on it has passed.
    m.p->RunTicks(1100);
    EXPECT_EQ(m.p->PeekWord(0177564), 0200);
}

TEST(IRPSMachine, AnEchoProgramAnswersALineTypedOnTheHost) {
    Pty pty;
    REQUIRE_PTY(pty);
    RegisterBusDevices();
    LineSettings s;
    s.port = pty.SlaveName();
    s.speed = 38400;
    ScopedLineSettings line(s);
    Machine m(1, false);  // BK-0010-01; the program needs no ROM
    ASSERT_TRUE(m.p->AddDevice(MPI_IRPS));
    ASSERT_TRUE(m.p->ResetMachine());
    auto* irps = dynamic_cast<CIRPS*>(m.p->GetIRPS());
    ASSERT_NE(irps, nullptr);
    ASSERT_TRUE(irps->IsPortOpen());
    // 1000: wait for a byte, take it, wait for the transmitter, send it back.
    const uint16_t echo[] = {
        0105737, 0177560,  // 1000  TSTB @#177560
        0100375,           // 1004  BPL 1000
        0113700, 0177562,  // 1006  MOVB @#177562, R0
        0105737, 0177564,  // 1012  TSTB @#177564
        0100375,           // 1016  BPL 1012
        0110037, 0177566,  // 1020  MOVB R0, @#177566
        0000765,           // 1024  BR 1000
    };
    for (size_t i = 0; i < std::size(echo); ++i) m.p->PokeWord(uint16_t(01000 + 2 * i), echo[i]);
    m.Cpu().SetPC(01000);
    m.Cpu().SetPSW(0340);

    const std::string typed = "PRIVET, BK-0010!\r";
    pty.Send(std::vector<uint8_t>(typed.begin(), typed.end()));
    std::string answer;
    const auto end = std::chrono::steady_clock::now() + 10s;
    while (answer.size() < typed.size() && std::chrono::steady_clock::now() < end) {
        m.RunSeconds(0.001);
        for (uint8_t b : pty.Receive(typed.size(), 0ms)) answer += char(b);
    }
    EXPECT_EQ(answer, typed);
}

}  // namespace
