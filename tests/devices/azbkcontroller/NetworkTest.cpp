// The card's network settings: the host's adapter written into az.ini at
// power-on, read back by the network commands, and az.ini edits that are
// taken and never written over.
#include <cstring>

#include "ControllerRig.h"
#include "common/ScratchDir.h"
#include "base/Text.h"

using namespace azbktest;

namespace {

// Stands in for the host so the text written to az.ini is known in advance. It lists two adapters
// but has data for eth7 alone, so a query for any other name fails.
class CFixedNetwork : public CAZBKNetworkSource {
public:
    std::vector<std::pair<std::wstring, std::wstring>> EnumNetworkAdapters() const override {
        return {{L"eth7", L"eth7"}, {L"wlan0", L"wlan0"}};
    }
    bool QueryHostAdapter(AzbkNetBlock& b, const std::wstring& name) const override {
        // Cleared before the name check, so a failed query leaves zeros. The MAC query below has
        // no such step and touches six bytes on success alone.
        b.fill(0);
        if (name != L"eth7") return false;
        // Six groups of four bytes: address, mask, gateway, a flag word whose 1 shows up as DHCP =
        // ON, then the two name servers.
        const uint8_t v[24] = {192, 168, 1, 20, 255, 255, 255, 0, 192, 168, 1, 1, 1, 0, 0, 0, 8, 8, 8, 8, 1, 1, 1, 1};
        std::memcpy(b.data(), v, 24);
        return true;
    }
    bool QueryHostAdapterMAC(AzbkNetBlock& b, const std::wstring& name) const override {
        if (name != L"eth7") return false;
        const uint8_t mac[6] = {0x02, 0x1a, 0x2b, 0x3c, 0x4d, 0x5e};
        std::memcpy(b.data(), mac, 6);
        return true;
    }
};

}  // namespace

TEST(AzbkNetwork, IPv4TextBothWays) {
    // Missing parts read as 0, and each number keeps its low eight bits: 300 - 256 = 44, and -1
    // becomes 255.
    struct Case {
        const wchar_t* text;
        uint8_t bytes[4];
    } cases[] = {
        {L"10.0.2.15", {10, 0, 2, 15}},
        {L"255.255.255.0", {255, 255, 255, 0}},
        {L"1.2", {1, 2, 0, 0}},
        {L"300.-1.7.8", {44, 255, 7, 8}},
        {L"", {0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        AzbkNetBlock b{};
        // A non-zero fill proves that the zeros for short or empty text are really written, and
        // byte 19 shows that nothing lands before the offset.
        b.fill(0xCC);
        ParseIPv4(c.text, b, 20);
        EXPECT_EQ(std::memcmp(&b[20], c.bytes, 4), 0) << WideToUtf8(c.text);
        EXPECT_EQ(b[19], 0xCC);
    }
    AzbkNetBlock b{};
    ParseIPv4(L"192.168.100.254", b, 8);
    EXPECT_EQ(FormatIPv4(b, 8), L"192.168.100.254");
}

TEST(AzbkNetwork, GatewayAndNameServersFromTheHostFiles) {
    const testtmp::ScratchDir dir;
    // Addresses are hex with the first byte lowest: 0102A8C0 is C0 A8 02 01, or 192.168.2.1. The
    // first eth0 row has a non-zero destination, so taking it instead of the default route would
    // give 0.0.0.0.
    WriteText(dir / "route",
              "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT\n"
              "eth0\t0000A8C0\t00000000\t0001\t0\t0\t0\t00FFFFFF\t0\t0\t0\n"
              "eth0\t00000000\t0102A8C0\t0003\t0\t0\t100\t00000000\t0\t0\t0\n"
              "wlan0\t00000000\t0100000A\t0003\t0\t0\t600\t00000000\t0\t0\t0\n");
    WriteText(dir / "resolv.conf",
              "# comment\nsearch example.org\nnameserver ::1\nnameserver 9.9.9.9\nnameserver 1.0.0.1\n"
              "nameserver 8.8.4.4\n");
    std::array<uint8_t, 4> gw{};
    ASSERT_TRUE(ReadDefaultGateway(dir / "route", "eth0", gw));
    EXPECT_EQ(gw, (std::array<uint8_t, 4>{192, 168, 2, 1}));
    ASSERT_TRUE(ReadDefaultGateway(dir / "route", "wlan0", gw));
    EXPECT_EQ(gw, (std::array<uint8_t, 4>{10, 0, 0, 1}));
    EXPECT_FALSE(ReadDefaultGateway(dir / "route", "eth1", gw));
    const auto dns = ReadNameServers(dir / "resolv.conf");
    ASSERT_EQ(dns.size(), 2u);
    EXPECT_EQ(dns[0], (std::array<uint8_t, 4>{9, 9, 9, 9}));
    EXPECT_EQ(dns[1], (std::array<uint8_t, 4>{1, 0, 0, 1}));
}

TEST(AzbkNetwork, HostAdaptersLeaveOutTheLoopBack) {
    CHostNetworkSource host;
    // The adapters depend on the machine running the test; with none, the loop checks nothing and
    // the refusals below still count.
    for (const auto& a : host.EnumNetworkAdapters()) {
        EXPECT_NE(a.first, L"lo");
        AzbkNetBlock b{};
        EXPECT_TRUE(host.QueryHostAdapter(b, a.first)) << WideToUtf8(a.first);
    }
    AzbkNetBlock b{};
    EXPECT_FALSE(host.QueryHostAdapter(b, L"lo"));
    EXPECT_FALSE(host.QueryHostAdapter(b, L""));
    EXPECT_FALSE(host.QueryHostAdapterMAC(b, L"lo"));
}

TEST_F(ControllerRig, AdapterSettingsGoIntoTheIniAndBackOut) {
    CFixedNetwork net;
    WriteText(folder / "az.ini", "[NETWORK]\r\nNTP = 10.1.2.3\r\n");
    Make();
    // Set before Load, which is when the adapter is queried and az.ini filled in.
    ctl->SetNetworkSource(&net);
    ASSERT_TRUE(Load());
    // The first adapter became the setting.
    EXPECT_EQ(link.adapter, L"eth7");
    const std::string ini = ReadText(folder / "az.ini");
    for (const char* line : {"IP = 192.168.1.20", "MASK = 255.255.255.0", "GW = 192.168.1.1", "DHCP = ON",
                             "DNS1 = 8.8.8.8", "DNS2 = 1.1.1.1", "MAC = 021a2b3c4d5e", "NTP = 10.1.2.3"})
        EXPECT_NE(ini.find(line), std::string::npos) << line;

    Ready();
    // Command 32 selects the address settings and 35 the MAC; 33 follows either one before the
    // words are read.
    Cmd(32);
    Cmd(33);
    const auto w = Read(12);
    // The fourth group is now the NTP address from az.ini, where the adapter's block had the DHCP
    // flag.
    const uint8_t expected[24] = {192, 168, 1, 20, 255, 255, 255, 0, 192, 168, 1, 1,
                                  10,  1,   2, 3,  8,   8,   8,   8, 1,   1,   1, 1};
    // Words carry the earlier byte low: 192, 168 reads as 0xA8C0.
    for (size_t i = 0; i < 12; ++i) EXPECT_EQ(w[i], expected[2 * i] | expected[2 * i + 1] << 8) << i;
    Cmd(35);
    Cmd(33);
    EXPECT_EQ(Read(3), (std::vector<uint16_t>{0x1a02, 0x3c2b, 0x5e4d}));

    // An adapter that is not there writes nothing.
    link.adapter = L"eth9";
    WriteText(folder / "az.ini", "[NETWORK]\r\nIP = 1.2.3.4\r\n");
    ASSERT_TRUE(Load());
    EXPECT_EQ(ReadText(folder / "az.ini"), "[NETWORK]\r\nIP = 1.2.3.4\r\n");
}

TEST_F(ControllerRig, IniEditsAreTakenAndNeverWrittenOver) {
    WriteFile(folder / "a.img", Pattern(1024, 1));
    WriteText(folder / "az.ini", "[DISKS]\r\nD0 = a.img\r\n[NETWORK]\r\nMAC = 0000000000ff\r\nIP = 1.2.3.4\r\n");
    ASSERT_TRUE(Load());
    Ready();
    Cmd(35);
    Cmd(33);
    // The last MAC byte, ff, is the high half of the third word.
    EXPECT_EQ(Read(3), (std::vector<uint16_t>{0, 0, 0xff00}));

    // The user edits the file while the machine runs: the network commands
    // see the new values at once, the disks at the next power-on.
    const std::string edited =
        "[DISKS]\r\nD0 = a.img\r\nD1 = a.img\r\n[NETWORK]\r\nMAC = not hex\r\nIP = 5.6.7.8\r\nMASK = \r\nGW = \r\n"
        "NTP = \r\nDNS1 = \r\nDNS2 = \r\n";
    WriteText(folder / "az.ini", edited);
    Cmd(35);
    Cmd(33);
    // Text that is not hex gives a zero MAC; the earlier ff does not linger.
    EXPECT_EQ(Read(3), (std::vector<uint16_t>{0, 0, 0}));
    Cmd(32);
    Cmd(33);
    EXPECT_EQ(Read(2), (std::vector<uint16_t>{0x0605, 0x0807}));
    ASSERT_TRUE(Load());
    EXPECT_EQ(ctl->Disks().size(), 2u);
    // Neither the reads nor the end of the controller put old text back.
    ctl.reset();
    EXPECT_EQ(ReadText(folder / "az.ini"), edited);
}

TEST_F(ControllerRig, MissingNetworkKeysAreAdded) {
    WriteText(folder / "az.ini", "[ROM]\r\n");
    ASSERT_TRUE(Load());
    Ready();
    Cmd(32);
    const std::string ini = ReadText(folder / "az.ini");
    // The line break right after the name means the key was added bare, with no equals sign or
    // value.
    for (const char* key : {"IP\r\n", "MASK\r\n", "GW\r\n", "NTP\r\n", "DNS1\r\n", "DNS2\r\n"})
        EXPECT_NE(ini.find(key), std::string::npos) << key;
}
