#pragma once
// What the serial-port dialog offers, without Qt: the host's serial ports
// gathered from several sources into one list, and the items of the
// dialog's boxes with the "IRPS" setting values they stand for.
#include <filesystem>
#include <span>
#include <string>
#include <vector>

// Host serial ports: the marker for "no port" first, then every name once,
// in the order the sources report them.
class CPortList {
public:
    CPortList();
    // Appends the name unless an equal one (exactly) is listed.
    void AddPortName(const std::wstring& name);
    // The serial devices of a /dev folder: USB and ACM adapters, on-board
    // UARTs of ARM boards, Bluetooth serial links and pseudo-terminals
    // (/dev/pts/N), each by its full path, sorted within each kind. The
    // 8250 ports ttyS0-31 exist as nodes whether or not there is a port
    // behind them; the Qt port list says which are real.
    void AddDevicePorts(const std::filesystem::path& dev = "/dev");
    const std::vector<std::wstring>& Names() const { return m_names; }
    // The index of the name, 0 (the marker) when it is not listed.
    int IndexOf(const std::wstring& name) const;

private:
    std::vector<std::wstring> m_names;
};

// The marker item of the port box; choosing it runs the line on the
// console pane.
extern const wchar_t* const kNoPortItem;
// The "Map to COM Port" value of an item of the port box: the port's name,
// or the console's name for the marker.
std::wstring PortSettingOf(const std::wstring& item);
// The port box's item for a "Map to COM Port" value: the console's name and
// the marker itself stand for the marker.
std::wstring PortItemOf(const std::wstring& setting);

// One item of a box: its text and the setting's value.
struct SerialChoice {
    const char* label;  // UTF-8
    int value;
};
// The items of the boxes 2001-2006 (speed, byte size, parity, stop bits,
// handshake, mode), in their order; empty for another id.
std::span<const SerialChoice> SerialChoices(int control);
// The item whose value is `value`, else 0.
int SerialChoiceIndex(std::span<const SerialChoice> items, int value);
