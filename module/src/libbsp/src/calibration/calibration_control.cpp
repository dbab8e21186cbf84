// FpgaControl: its calibration tables. The controller owns them for its life; the tables are a
// singleton of their own, released with the controller so a new controller reads its folder.
#include "bsp/fpga_control.h"

#include "calibration/calib_table.h"

CalibTable* FpgaControl::calibTableInstance(const std::string& confDir, int maxBand)
{
    return CalibTable::getInstance(confDir, static_cast<TopLvlBand>(maxBand));
}

bool FpgaControl::calibTableCrc32(const CalibTable* calib, uint32_t& crc)
{
    if (!calib || !calib->hasCalibration()) return false;
    crc = calib->calibCrc32();
    return true;
}

void FpgaControl::calibSetCompensation(CalibTable* calib, bool power, bool temperature)
{
    if (calib) calib->setCompensation(power, temperature);
}

void CalibTableRelease::operator()(CalibTable*) const
{
    CalibTable::releaseInstance();
}
