/*
 * Converts dotted address text to and from the bytes of the card's network block, and fills that
 * block from the host's current settings. The adapter queries share one walk over the host's
 * interface list and pick entries by address family and name. The IPv4 query then adds the gateway
 * and name servers, parsed from two text files whose paths the source object holds. Nothing is
 * cached, so each query sees the host as it is at that moment. Addresses stay in network byte
 * order, which is why they are copied as bytes and not as numbers.
 */
#include "devices/azbk/AZBKNetwork.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <netpacket/packet.h>
#include <sys/socket.h>

#include <cstdio>
#include <cstring>
#include <cwchar>
#include <fstream>
#include <sstream>

#include "base/Text.h"

void ParseIPv4(const std::wstring& text, AzbkNetBlock& block, size_t offset) {
    size_t pos = 0;
    const size_t n = text.size();
    for (size_t i = 0; i < 4 && offset + i < block.size(); ++i) {
        // One number the way the C library reads one: blanks, a sign, digits.
        while (pos < n && (text[pos] == L' ' || text[pos] == L'\t')) ++pos;
        bool negative = false;
        if (pos < n && (text[pos] == L'-' || text[pos] == L'+')) negative = text[pos++] == L'-';
        uint32_t v = 0;
        while (pos < n && text[pos] >= L'0' && text[pos] <= L'9') v = v * 10 + uint32_t(text[pos++] - L'0');
        // The narrowing keeps the value modulo 256: "300" stores 44 and "-1" stores 255. Unsigned
        // arithmetic lets an overlong number wrap instead of overflowing.
        block[offset + i] = uint8_t(negative ? 0u - v : v);
        // Exactly one character is skipped, whatever it is, so a stray letter uses up a number of
        // its own: "10.x.2" gives 10, 0, 0, 2.
        if (pos < n) ++pos;  // the character that ends the number
    }
}

std::wstring FormatIPv4(const AzbkNetBlock& block, size_t offset) {
    wchar_t buf[32];
    // The longest result has 15 characters, so 32 leaves ample room.
    std::swprintf(buf, 32, L"%d.%d.%d.%d", block[offset], block[offset + 1], block[offset + 2], block[offset + 3]);
    return buf;
}

namespace {

// Walks the interfaces that count as adapters: up, not the loop-back.
template <class F>
void ForEachAddress(F&& f) {
    // The callback cannot end the walk, so callers that want one match keep their own flag. The
    // entries are freed after the loop, so a callback must copy what it needs.
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) return;
    for (ifaddrs* a = list; a; a = a->ifa_next) {
        // An interface without an address has a null ifa_addr, and the callbacks read its family
        // unchecked.
        if (!a->ifa_addr || !a->ifa_name) continue;
        if (!(a->ifa_flags & IFF_UP) || (a->ifa_flags & IFF_LOOPBACK)) continue;
        if (std::strcmp(a->ifa_name, "lo") == 0) continue;
        f(*a);
    }
    freeifaddrs(list);
}

// A missing or non-IPv4 address leaves the target bytes as they were, which is zero for a block
// the caller has just cleared.
void PutIPv4(AzbkNetBlock& block, size_t offset, const sockaddr* sa) {
    if (!sa || sa->sa_family != AF_INET) return;
    const auto* in = reinterpret_cast<const sockaddr_in*>(sa);
    std::memcpy(&block[offset], &in->sin_addr.s_addr, 4);  // network order: first byte first
}

}  // namespace

std::vector<std::pair<std::wstring, std::wstring>> CHostNetworkSource::EnumNetworkAdapters() const {
    std::vector<std::pair<std::wstring, std::wstring>> out;
    ForEachAddress([&](const ifaddrs& a) {
        if (a.ifa_addr->sa_family != AF_INET) return;
        const std::wstring name = Utf8ToWide(a.ifa_name);
        // The list has one entry per address, so an interface with two IPv4 addresses would
        // otherwise be offered twice.
        for (const auto& e : out)
            if (e.first == name) return;
        out.emplace_back(name, name);
    });
    return out;
}

bool CHostNetworkSource::QueryHostAdapter(AzbkNetBlock& block, const std::wstring& name) const {
    block.fill(0);
    if (name.empty()) return false;
    const std::string iface = WideToUtf8(name);
    bool found = false;
    ForEachAddress([&](const ifaddrs& a) {
        // The first IPv4 address of the interface wins; later ones are ignored.
        if (found || a.ifa_addr->sa_family != AF_INET || iface != a.ifa_name) return;
        found = true;
        PutIPv4(block, 0, a.ifa_addr);
        PutIPv4(block, 4, a.ifa_netmask);
    });
    if (!found) return false;
    std::array<uint8_t, 4> gw{};
    if (ReadDefaultGateway(m_route, iface, gw)) std::memcpy(&block[8], gw.data(), 4);
    // Whether the address came from a DHCP server is not something the
    // interface list tells; byte 12 stays 0.
    const auto dns = ReadNameServers(m_resolv);
    if (dns.size() > 0) std::memcpy(&block[16], dns[0].data(), 4);
    if (dns.size() > 1) std::memcpy(&block[20], dns[1].data(), 4);
    return true;
}

// Only bytes 0-5 are touched, and only on success, so the caller's other settings in the block
// survive.
bool CHostNetworkSource::QueryHostAdapterMAC(AzbkNetBlock& block, const std::wstring& name) const {
    if (name.empty()) return false;
    const std::string iface = WideToUtf8(name);
    bool found = false;
    ForEachAddress([&](const ifaddrs& a) {
        if (found || a.ifa_addr->sa_family != AF_PACKET || iface != a.ifa_name) return;
        const auto* ll = reinterpret_cast<const sockaddr_ll*>(a.ifa_addr);
        // Other hardware address lengths do not fit the six-byte field.
        if (ll->sll_halen != 6) return;
        std::memcpy(block.data(), ll->sll_addr, 6);
        found = true;
    });
    return found;
}

bool ReadDefaultGateway(const std::filesystem::path& routeFile, const std::string& iface,
                        std::array<uint8_t, 4>& gateway) {
    std::ifstream in(routeFile);
    std::string line;
    if (!std::getline(in, line)) return false;  // the header line
    while (std::getline(in, line)) {
        std::istringstream row(line);
        std::string name, dest, gw;
        unsigned flags = 0;
        // Destination and gateway are read as text; std::hex affects only the flags.
        if (!(row >> name >> dest >> gw >> std::hex >> flags)) continue;
        if (name != iface || dest != "00000000") continue;
        // RTF_UP and RTF_GATEWAY
        if ((flags & 0x3) != 0x3) continue;
        uint32_t v = 0;
        if (std::sscanf(gw.c_str(), "%8x", &v) != 1) continue;
        // The kernel prints the address as a host-order number of the
        // network-order bytes.
        const uint32_t net = v;
        // On a little-endian host "0202000A" becomes 0x0202000A, stored as bytes 10, 0, 2, 2: the
        // address in reading order.
        std::memcpy(gateway.data(), &net, 4);
        return true;
    }
    return false;
}

std::vector<std::array<uint8_t, 4>> ReadNameServers(const std::filesystem::path& resolvFile) {
    std::vector<std::array<uint8_t, 4>> out;
    std::ifstream in(resolvFile);
    std::string line;
    // The block has room for two servers, so reading stops there.
    while (std::getline(in, line) && out.size() < 2) {
        std::istringstream row(line);
        std::string word, addr;
        if (!(row >> word >> addr) || word != "nameserver") continue;
        in_addr a{};
        // An IPv6 server fails this parse and is passed over without using up one of the two
        // places.
        if (inet_pton(AF_INET, addr.c_str(), &a) != 1) continue;
        std::array<uint8_t, 4> b{};
        std::memcpy(b.data(), &a.s_addr, 4);
        out.push_back(b);
    }
    return out;
}
