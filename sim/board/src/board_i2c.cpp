#include "sim_board/i2c_device.h"

#include "sim_board/tca8418_model.h"

#include "sim_env/sim_env.h"

namespace kavri::sim_board {

std::map<uint8_t, std::shared_ptr<I2cDevice>> boardI2cDevices()
{
    std::map<uint8_t, std::shared_ptr<I2cDevice>> devices;
    devices[Tca8418Model::kAddress] = std::make_shared<Tca8418Model>(builtinPath(Tca8418Model::kStateFolder));
    return devices;
}

}  // namespace kavri::sim_board
