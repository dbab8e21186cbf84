// The two outside texts of the controller core: the option text and calib_info.txt.
#include "controller/calib_info.h"
#include "controller/option_text.h"

#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    OptionLimits limits;
    const options_t options = decodeOptionText(text.c_str(), limits);
    // Whatever the text, the band field stays within 0 to 3, and the limits never narrow past an 8
    // GHz maximum frequency or a -30 dBm minimum power. A trap reports any other outcome to the
    // fuzzer.
    if (options.bits.band > 3 || limits.freqMaxHz < 8e9 || limits.powMinDbm > -30.0) __builtin_trap();

    std::istringstream in(text);
    const CalibInfo info = parseCalibInfo(in);
    // Each parsed calibration field must stay within 127 characters.
    if (info.time.size() > 127 || info.device.size() > 127) __builtin_trap();
    return 0;
}
