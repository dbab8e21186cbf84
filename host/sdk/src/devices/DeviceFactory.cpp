/*
 * Chooses the device manager to create and hands it to the caller, who then owns it, as a raw
 * pointer. Hardware builds always get the portable device; simulated builds pick by the
 * KAVRI_SIM_DEVICE_FAMILY environment variable, and each choice is logged.
 */
#include "instrument_sdk/KavriBenchtopDevice.h"
#include "instrument_sdk/KavriPortableDevice.h"
#include "instrument_sdk/KavriQtw4000Device.h"

#include "sim_env/sim_env.h"

#include <syslog.h>

#include <cstdlib>
#include <memory>
#include <string>

namespace OrvakElec::Kavri {

IKavriDeviceManager* CreateDevice(const char* log_path, int log_mode)
{
    // The simulated instrument also runs the multi-channel families; the board is portable.
    if (!kavri::hardwareBuild()) {
        const char* value = std::getenv("KAVRI_SIM_DEVICE_FAMILY");
        const std::string family = value ? value : "";
        if (family == "bench") {
            kavri::syslogMirror(LOG_INFO, "creating Benchtop device");
            return std::make_unique<KavriBenchtopDevice>(log_path, log_mode).release();
        }
        if (family == "second-line") {
            kavri::syslogMirror(LOG_INFO, "creating Qtw4000 device");
            return std::make_unique<KavriQtw4000Device>(log_path, log_mode).release();
        }
        // Unset, empty or "portable" give the portable device silently; any other value logs a
        // warning first.
        if (!family.empty() && family != "portable")
            kavri::syslogMirror(LOG_WARNING, "KAVRI_SIM_DEVICE_FAMILY \"%s\" unknown: portable device", family.c_str());
    }
    kavri::syslogMirror(LOG_INFO, "creating Portable device");
    return std::make_unique<KavriPortableDevice>(log_path, log_mode).release();
}

}  // namespace OrvakElec::Kavri
