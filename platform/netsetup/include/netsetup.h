/* Network configuration of the RF module ("libnetsetup").
 *
 * The two set operations put a configuration into effect through the module's root script
 * "mx_kavri_network_config.sh", run by the privileged-action layer (shellcmd/privileged.h)
 * with an argument vector, in the forms DeviceConfig uses:
 *   netcfg_set_dhcp_on   dynamic
 *   netcfg_set_static    static -a <address> -n <mask> -g <gateway>, then dns [-d <server>]...
 * Every address is checked to be a dotted quad before anything runs. In a build without
 * KAVRI_HARDWARE the script calls are only recorded in $KAVRI_ROOT/var/log/kavri-actions.log
 * and succeed, unless KAVRI_SIM_FAIL="script:mx_kavri_network_config.sh" makes them fail.
 *
 * get_active_ipv4 names the interface in use with its address, net mask and gateway. On the
 * board: the interface of the default route (else the first interface that is up, not the
 * loopback, and has an IPv4 address; gateway "0.0.0.0"). In every other build it answers from
 * the simulated board's file $KAVRI_ROOT/var/lib/kavri-sim/net/active_ipv4, one line
 *   <interface> <address> <mask> <gateway>
 * and fails when a test has not put one there.
 *
 * Results: 0 on success; -1 for refused arguments or no answer; otherwise the script's status.
 */
#ifndef KAVRI_NETSETUP_H
#define KAVRI_NETSETUP_H

#ifdef __cplusplus
extern "C" {
#endif

/* Size of each text get_active_ipv4 fills, terminator included. */
#define NETCFG_TEXT_SIZE 16

/* dns1 and dns2 may be null; "0.0.0.0" also means none. */
int netcfg_set_static(const char* address, const char* mask, const char* gateway, const char* dns1, const char* dns2);

int netcfg_set_dhcp_on(void);

/* Each buffer holds NETCFG_TEXT_SIZE bytes; they are zeroed first. */
int get_active_ipv4(char* ifname, char* address, char* mask, char* gateway);

#ifdef __cplusplus
}
#endif

#endif
