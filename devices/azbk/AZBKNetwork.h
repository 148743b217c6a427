#pragma once
// The host's network settings as the AZBK card's firmware sees them: the
// card shows its software the IPv4 address, mask, gateway and DNS servers
// of one host adapter, and that adapter's MAC address, through its service
// controller (devices/azbk/AZBKController.h).
//
// An adapter is an interface that is up, has an IPv4 address and is not the
// loop-back. Addresses come from getifaddrs, the MAC from the interface's
// packet-family entry, the default gateway from the kernel's routing table
// (/proc/net/route) and the DNS servers from the resolver's configuration
// (/etc/resolv.conf).
#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

// The card's 24-byte network block: IP at 0, mask at 4, gateway at 8, NTP
// (or the DHCP byte) at 12, DNS servers at 16 and 20; MAC in bytes 0-5.
using AzbkNetBlock = std::array<uint8_t, 24>;

// Four decimal numbers, each read after skipping the one character that
// ends the previous one ("10.0.2.15"), into block[offset..offset+3].
// Missing numbers read as 0; each number keeps its low 8 bits.
void ParseIPv4(const std::wstring& text, AzbkNetBlock& block, size_t offset);
// "%d.%d.%d.%d" of block[offset..offset+3].
std::wstring FormatIPv4(const AzbkNetBlock& block, size_t offset);

// Where the host's answers come from; the controller takes the host's own,
// tests a fixed one.
class CAZBKNetworkSource {
public:
    virtual ~CAZBKNetworkSource() = default;
    // (adapter name, description) of every adapter.
    virtual std::vector<std::pair<std::wstring, std::wstring>> EnumNetworkAdapters() const = 0;
    // The adapter's block (IP, mask, gateway, DHCP byte 12, DNS 1 and 2);
    // false (block zero) when the name is empty or no such adapter is up.
    virtual bool QueryHostAdapter(AzbkNetBlock& block, const std::wstring& name) const = 0;
    // Bytes 0-5 := the adapter's MAC; false when it has none.
    virtual bool QueryHostAdapterMAC(AzbkNetBlock& block, const std::wstring& name) const = 0;
};

class CHostNetworkSource : public CAZBKNetworkSource {
public:
    // The files read for the gateway and the DNS servers (the tests point
    // them at fixtures).
    explicit CHostNetworkSource(std::filesystem::path routeFile = "/proc/net/route",
                                std::filesystem::path resolvFile = "/etc/resolv.conf")
        : m_route(std::move(routeFile)), m_resolv(std::move(resolvFile)) {}
    std::vector<std::pair<std::wstring, std::wstring>> EnumNetworkAdapters() const override;
    bool QueryHostAdapter(AzbkNetBlock& block, const std::wstring& name) const override;
    bool QueryHostAdapterMAC(AzbkNetBlock& block, const std::wstring& name) const override;

private:
    std::filesystem::path m_route, m_resolv;
};

// The default gateway of `iface` from a routing table in the kernel's
// /proc/net/route form (addresses as host-order hexadecimal); false when
// the interface has no default route.
bool ReadDefaultGateway(const std::filesystem::path& routeFile, const std::string& iface,
                        std::array<uint8_t, 4>& gateway);
// The IPv4 "nameserver" lines of a resolv.conf, in order.
std::vector<std::array<uint8_t, 4>> ReadNameServers(const std::filesystem::path& resolvFile);
