// Finding the module links: each RF module is a USB network interface driven by the RNDIS
// host driver, and module n answers at <subnet>.(6+n).1 on the /24 network of its link.
//
// The interface folder is kavri::builtinPath("/sys/class/net"), so tests and the simulator give
// the host a sysfs tree of its own under KAVRI_ROOT.
//
// Board build (KAVRI_HARDWARE=1): get_ipv4 asks the kernel (SIOCGIFADDR).
//
// Every other build never asks the kernel (a simulated link exists in none, and the build
// machine's own "usb0" must not leak into a test). get_ipv4 answers from the simulated board:
//   $KAVRI_ROOT/var/lib/kavri-sim/net/<ifname>/ipv4
// holding one dotted IPv4 address (a trailing line end allowed). A missing file, or one with
// anything else in it, means the interface has no address.
#pragma once

#include <cstddef>

extern "C" {

#define SYS_CLASS_NET     "/sys/class/net"
#define DRIVER_NAME       "rndis_host"
#define RNDIS_SUBNET_MASK 0xFFFFFF00u

// One link found by scan_rndis_devices. Every text is terminated.
typedef struct {
    char ifname[16];  // interface name, cut to 15 characters
    char usb_id[64];  // last component of the resolved "device" path, cut to 63; empty if unresolved
    char ipv4[16];    // dotted address, empty when the interface has none
} rndis_device_t;

// Writes up to devsNo links whose driver is DRIVER_NAME into out, in directory order.
// The count written, or -1 for a null out, devsNo below 1, or an interface folder that cannot
// be opened (then "opendir(/sys/class/net): <reason>" goes to standard error).
int scan_rndis_devices(rndis_device_t* out, int devsNo);

// The interface's dotted IPv4 address into ip_out (ip_len bytes, terminator included): 0, or -1
// (null argument, no address, buffer too small).
int get_ipv4(const char* ifname, char* ip_out, size_t ip_len);

// Index of the first of count devices whose ipv4 lies in the /24 network of ip, or -1 (no
// match, ip not a dotted IPv4 address, count below 1, a null argument).
int find_device_subnet(const rndis_device_t* devices, int count, const char* ip);
}
