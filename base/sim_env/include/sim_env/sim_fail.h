// KAVRI_SIM_FAIL: the one switch through which a test or the simulator makes a simulated
// part fail. Only builds without KAVRI_HARDWARE read it; the board build never fails on
// purpose.
//
// Grammar: a comma-separated list of entries (blanks around an entry are ignored)
//     entry  = area [ ":" detail [ ":" call [ ":" code ] ] ]
//     area   what fails: a privileged action, a library operation, a device
//     detail which one of the area's checkpoints: an action, a step, a unit, a script;
//            "*" or no detail matches every checkpoint of the area
//     call   "*" (the default) for every call, or n >= 1 for the n-th call of that checkpoint
//            (area and detail) in this process
//     code   a non-zero integer the failing call reports; without it the checkpoint uses its
//            own failure
// Entries that do not parse are ignored; the first matching entry wins.
//
// Areas in use (each library documents its own in its header):
//     reboot, sync, clock, mac, copy, remove, systemctl:<action>, script:<name>
//                         the privileged actions of shellcmd/privileged.h (status 1)
//     fpga:load, fpga:verify
//                         libfpgaburn's load and verify calls (FlashPrg.h; code is the result)
//     save:<step>         FSUtils::saveBufferToFile at a step of the replacement (bsp/fs_utils.h;
//                         code is the errno, EIO by default)
//     replace:<step>      the host's replaceFileAtomically at a step of the replacement
//                         (host_utils/atomic_file.h; code is the errno, EIO by default)
//     setup:rename, setup:folder-fsync
//                         a setup store's rename of a pending file into place, or the sync of a
//                         channel folder after the renames, at a commit or at the completion of a
//                         standing mark (SetupStoreTransaction.h; code is the errno, EIO by default)
//     delete:<file name>  FSUtils::delete_file of a file of that name (bsp/fs_utils.h; code is
//                         the errno, EACCES by default)
//     eeprom:status, eeprom:transfer, eeprom:write
//                         the host's simulated settings EEPROM (SimCat25640.h): status stuck
//                         at 0xFF, a failing transfer, a write that does not stick
//     spi:open            the host's simulated SPI port cannot be opened (SimSpiBus.h; code is
//                         the errno, ENOENT by default)
//     thread:module_task  the host cannot start the task of one module's "*RST" or "*TST"
//                         request (SelfTestReport.h)
//     device:<operation>  an operation of the SDK test host's device answers -1
//     socket:fpga_relay   the host's maintenance server cannot create a relay socket to a
//                         module (FpgaRelay.h)
//     i2c:<address>, i2c:<address>/<register>
//                         a transfer on the host's simulated I2C bus to a chip or one of its
//                         registers, both in two lower-case hex digits (wiringPiI2C.h; code
//                         is the result, -1 by default)
//     usb:oscok, usb:rwudn
//                         the host's simulated USB device controller: no oscillator-ready
//                         after a reset, no end of a remote wake-up (sim_board/max3420e_model.h)
//     mark:delete, mark:empty
//                         fw_installer cannot delete, or empty, the release mark after an
//                         installation (host/fw_installer)
//     reg:write, reg:read, reg:write/<address>, reg:read/<address>
//                         a register transfer of the memory register back end: every write or
//                         read, or those of one register, its address in lower-case hex without
//                         "0x" or leading zeros (regs_backend_memory.h; code is the result,
//                         DAL_ERR_GENERAL -1 by default). Both checkpoints count every transfer.
//     crash:<point>       the process ends at once with SIGKILL at that point, as a power cut or a
//                         kill -9 would end it (simCrashPoint below): "setup-file-<k>" after channel
//                         k's file of a setup store, "setup-rename-<k>" after the k-th rename
//                         into place (of a commit, or of a completion of its mark)
// Examples: "systemctl:start", "script:mx_get_net_config.sh,clock", "fpga:load:2:-7",
// "fpga:verify:*:5", "save:fsync", "save:write:1:28", "i2c:34/04:2", "reg:write/2004".
// New simulated devices (EEPROM, SPI, network, GPIO) add their area here and in their header.
#pragma once

#include <string_view>

namespace kavri {

struct SimFailure {
    bool fail = false;
    int code = 0;  // the entry's code; 0 when it gives none

    explicit operator bool() const { return fail; }
    int codeOr(int ownFailure) const { return code != 0 ? code : ownFailure; }
};

// Counts one call of the checkpoint `area`:`detail` and answers whether KAVRI_SIM_FAIL asks
// this call to fail. Never fails in the board build.
SimFailure simFailure(std::string_view area, std::string_view detail = {});

// Whether KAVRI_SIM_FAIL names the area in any entry. A checkpoint on a hot path asks once (when
// its device is made) and calls simFailure only when it is named. Never in the board build.
bool simFailureAreaNamed(std::string_view area);

// Ends the process at once with SIGKILL when KAVRI_SIM_FAIL has an entry "crash:<point>" for
// this call (a line on stderr and in the syslog mirror tells where). Never in the board build.
void simCrashPoint(std::string_view point);

// Starts the call counts of an area (every area when empty) anew.
void resetSimFailureCounts(std::string_view area = {});

}  // namespace kavri
