// The serial-port dialog's lists: ports gathered without repeats, the
// marker for no port, and the box items against the stored values.
#include <gtest/gtest.h>

#include <fstream>
#include <unistd.h>

#include "base/Text.h"
#include "config/BKModels.h"
#include "shell/SerialPortList.h"

// Checks how the dialog's boxes relate to what is stored. CPortList gathers port names from a
// device folder and from single additions, PortSettingOf and PortItemOf convert between a port
// item and its setting, and SerialChoices with SerialChoiceIndex finds the item for a number. A
// temporary folder stands in for the device folder, so the host's own ports cannot affect the
// result.
TEST(SerialPortList, EachPortOnceAfterTheMarker) {
    const std::filesystem::path dev =
        std::filesystem::temp_directory_path() / ("movra_dev_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dev / "pts");
    CPortList empty;
    empty.AddDevicePorts(dev);
    EXPECT_EQ(empty.Names(), std::vector<std::wstring>{L"<empty>"});

    // ttyUSB10 is created before ttyUSB2, yet 2 must be listed first: numbers are compared by
    // value, not as text. ttyUSBx, ttyS0, tty1 and pts/ptmx must not appear.
    for (const char* n : {"ttyUSB10", "ttyUSB2", "ttyUSBx", "ttyACM0", "ttyS0", "tty1", "pts/3", "pts/ptmx"})
        std::ofstream(dev / n).put('\n');
    CPortList list;
    list.AddPortName(PathToWide(dev / "ttyACM0"));  // another source found it first
    list.AddDevicePorts(dev);
    list.AddPortName(PathToWide(dev / "ttyUSB2"));
    const std::wstring d = PathToWide(dev) + L"/";
    EXPECT_EQ(list.Names(), (std::vector<std::wstring>{L"<empty>", d + L"ttyACM0", d + L"ttyUSB2", d + L"ttyUSB10",
                                                       d + L"pts/3"}));
    EXPECT_EQ(list.IndexOf(d + L"ttyUSB10"), 3);
    EXPECT_EQ(list.IndexOf(L"COM3"), 0);  // not listed: the marker
    std::filesystem::remove_all(dev);
}

TEST(SerialPortList, TheMarkerStandsForTheConsole) {
    EXPECT_EQ(PortSettingOf(L"<empty>"), g_ConsolePortName);
    EXPECT_EQ(PortItemOf(std::wstring(g_ConsolePortName)), L"<empty>");
    EXPECT_EQ(PortSettingOf(L"/dev/ttyUSB0"), L"/dev/ttyUSB0");
    EXPECT_EQ(PortItemOf(L"/dev/ttyUSB0"), L"/dev/ttyUSB0");
}

TEST(SerialPortList, BoxItemsAndTheirValues) {
    struct Case {
        int control;
        int value;
        int index;
    } cases[] = {
        {2001, 9600, 2}, {2001, 1200, 0}, {2002, 8, 1}, {2003, 1, 2}, {2003, 2, 1}, {2003, 4, 4},
        {2004, 1, 1},    {2005, 3, 3},    {2006, 2, 2}, {2006, 7, 0},
    };
    // An index is the item's place, not its value: for control 2003 value 2 is at 1 and value 1 at
    // 2.
    for (const Case& c : cases) {
        EXPECT_EQ(SerialChoiceIndex(SerialChoices(c.control), c.value), c.index) << c.control << " " << c.value;
    }
    EXPECT_STREQ(SerialChoices(2003)[1].label, "Чёт");
    EXPECT_TRUE(SerialChoices(2000).empty());
}
