/*
 * Finds the network interfaces whose driver link ends in DRIVER_NAME by walking the folder
 * SYS_CLASS_NET names, and fills the caller's records with the interface name, the device's last
 * path component and the IPv4 text. get_ipv4 reads the address by ioctl on hardware builds and
 * from a per-interface file otherwise, and scan_rndis_devices calls it for each match.
 * find_device_subnet then picks the first record in the target's masked subnet.
 */
#include "instrument_sdk/rndis_discovery.h"

#include "posix/files.h"
#include "posix/unique_fd.h"
#include "sim_env/sim_env.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <memory>
#include <net/if.h>
#include <string>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

// Callers pass arrays of these records, so a change to the struct's size fails the build here.
static_assert(sizeof(rndis_device_t) == 96, "rndis_device_t is a 96-byte record");

namespace {

// Each simulated interface keeps its address as text in <name>/ipv4 under this folder.
constexpr const char* kSimulatedNet = "/var/lib/kavri-sim/net/";
// One dotted address and a line end; anything longer is not an address.
constexpr size_t kAddressFileLimit = 64;

// Copies at most size - 1 characters and always terminates.
template <size_t N>
void copyField(char (&field)[N], const char* text)
{
    std::snprintf(field, N, "%s", text);
}

const char* lastComponent(const char* path)
{
    const char* slash = std::strrchr(path, '/');
    return slash ? slash + 1 : path;
}

// The link's target, or false when it cannot be read or does not fit 4095 characters.
bool readLinkText(const std::string& path, char (&target)[4096])
{
    // readlink does not terminate its output. A length equal to the buffer may be cut short, so it
    // is refused.
    const ssize_t length = ::readlink(path.c_str(), target, sizeof target);
    if (length < 0 || static_cast<size_t>(length) >= sizeof target) return false;
    target[length] = '\0';
    return true;
}

bool dottedToHost(const char* text, uint32_t& address)
{
    in_addr parsed{};
    if (::inet_pton(AF_INET, text, &parsed) != 1) return false;
    // Converted to host order so the subnet masks compare numerically.
    address = ntohl(parsed.s_addr);
    return true;
}

int formatAddress(const in_addr& address, char* ipOut, size_t ipLen)
{
    char text[INET_ADDRSTRLEN];
    if (!::inet_ntop(AF_INET, &address, text, sizeof text)) return -1;
    // Text that would need truncating is refused, and ipOut is left untouched on failure.
    if (std::strlen(text) >= ipLen) return -1;
    std::memcpy(ipOut, text, std::strlen(text) + 1);
    return 0;
}

int kernelAddress(const char* ifname, char* ipOut, size_t ipLen)
{
    kavri::UniqueFd sock(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    if (!sock) return -1;
    ifreq request{};
    std::snprintf(request.ifr_name, sizeof request.ifr_name, "%s", ifname);
    // Fails for an interface with no IPv4 address, giving -1. UniqueFd closes the socket on each
    // return.
    if (::ioctl(sock.get(), SIOCGIFADDR, &request) < 0) return -1;
    sock.reset();
    sockaddr_in address{};
    std::memcpy(&address, &request.ifr_addr, sizeof address);
    return formatAddress(address.sin_addr, ipOut, ipLen);
}

int simulatedAddress(const char* ifname, char* ipOut, size_t ipLen)
{
    // The kernel looks at 15 characters of the name; the simulated board does the same.
    char name[IFNAMSIZ];
    std::snprintf(name, sizeof name, "%s", ifname);
    // A name that is empty, starts with a dot or holds a slash is refused, so "../x" cannot leave
    // the folder.
    if (name[0] == '\0' || name[0] == '.' || std::strchr(name, '/')) return -1;
    const std::string path = kavri::builtinPath(std::string(kSimulatedNet) + name + "/ipv4");
    if (path.empty()) return -1;
    std::string content;
    if (!kavri::readFile(path, content, kAddressFileLimit).ok()) return -1;
    if (!content.empty() && content.back() == '\n') content.pop_back();
    in_addr address{};
    if (content.find('\0') != std::string::npos || ::inet_pton(AF_INET, content.c_str(), &address) != 1) return -1;
    return formatAddress(address, ipOut, ipLen);
}

struct DirCloser {
    void operator()(DIR* dir) const { ::closedir(dir); }
};
struct FreeDeleter {
    void operator()(char* text) const { std::free(text); }
};

}  // namespace

extern "C" int get_ipv4(const char* ifname, char* ip_out, size_t ip_len)
{
    if (!ifname || !ip_out || ip_len == 0) return -1;
    // hardwareBuild() picks between the kernel's address and the simulated file.
    if (kavri::hardwareBuild()) return kernelAddress(ifname, ip_out, ip_len);
    return simulatedAddress(ifname, ip_out, ip_len);
}

extern "C" int scan_rndis_devices(rndis_device_t* out, int devsNo)
{
    if (!out || devsNo < 1) return -1;
    const std::string folder = kavri::builtinPath(SYS_CLASS_NET);
    std::unique_ptr<DIR, DirCloser> dir(folder.empty() ? nullptr : ::opendir(folder.c_str()));
    if (!dir) {
        // With no folder, opendir never ran, so errno is set for perror to print.
        if (folder.empty()) errno = ENOENT;
        std::perror("opendir(" SYS_CLASS_NET ")");
        return -1;
    }
    int found = 0;
    // Stops after devsNo matches, leaving the remaining entries unread.
    while (found < devsNo) {
        const dirent* entry = ::readdir(dir.get());
        if (!entry) break;
        if (entry->d_name[0] == '.') continue;
        const std::string interfacePath = folder + "/" + entry->d_name;
        char driver[4096];
        if (!readLinkText(interfacePath + "/device/driver", driver)) continue;
        // Interfaces without a device/driver link, or with another driver, are skipped.
        if (std::strcmp(lastComponent(driver), DRIVER_NAME) != 0) continue;

        rndis_device_t& device = out[found];
        // Zeroed first, so any field that is not filled reads as an empty string.
        device = rndis_device_t{};
        copyField(device.ifname, entry->d_name);
        std::unique_ptr<char, FreeDeleter> resolved(::realpath((interfacePath + "/device").c_str(), nullptr));
        // usb_id stays empty when realpath fails.
        if (resolved && std::strchr(resolved.get(), '/')) copyField(device.usb_id, lastComponent(resolved.get()));
        // An interface with no address is still counted, with an empty ipv4.
        if (get_ipv4(device.ifname, device.ipv4, sizeof device.ipv4) != 0) device.ipv4[0] = '\0';
        ++found;
    }
    return found;
}

extern "C" int find_device_subnet(const rndis_device_t* devices, int count, const char* ip)
{
    if (!devices || count < 1 || !ip) return -1;
    uint32_t target = 0;
    if (!dottedToHost(ip, target)) return -1;
    for (int i = 0; i < count; ++i) {
        // The caller's record may lack a terminator; never read past the field.
        char text[sizeof devices[i].ipv4 + 1] = {};
        std::memcpy(text, devices[i].ipv4, sizeof devices[i].ipv4);
        uint32_t address = 0;
        // Records with an empty or unparsable address are passed over.
        if (text[0] == '\0' || !dottedToHost(text, address)) continue;
        // The lowest matching index wins, and -1 means no record shares the subnet.
        if ((address & RNDIS_SUBNET_MASK) == (target & RNDIS_SUBNET_MASK)) return i;
    }
    return -1;
}
