// The I2C chips the host boards share: the MCP23017 port expander (register bank 0), the SMBus
// battery charger and the smart battery. Each board names its own addresses and lines.
#pragma once

#include <cstdint>

namespace OrvakElec::Kavri {

// The SMBus chips (7-bit addresses).
constexpr int BATTERY_CONTOLLER_ADDR = 0x09;
constexpr int BATTERY_MODULE_ADDR = 0x0B;

// MCP23017 registers, bank 0.
constexpr int MCP23017_IODIRA = 0x00;
constexpr int MCP23017_IODIRB = 0x01;
constexpr int MCP23017_IPOLA = 0x02;
constexpr int MCP23017_IPOLB = 0x03;
constexpr int MCP23017_GPINTENA = 0x04;
constexpr int MCP23017_GPINTENB = 0x05;
constexpr int MCP23017_DEFVALA = 0x06;
constexpr int MCP23017_DEFVALB = 0x07;
constexpr int MCP23017_INTCONA = 0x08;
constexpr int MCP23017_INTCONB = 0x09;
constexpr int MCP23017_IOCONA = 0x0A;
constexpr int MCP23017_IOCONB = 0x0B;
constexpr int MCP23017_GPPUA = 0x0C;
constexpr int MCP23017_GPPUB = 0x0D;
constexpr int MCP23017_INTFA = 0x0E;
constexpr int MCP23017_INTFB = 0x0F;
constexpr int MCP23017_INTCAPA = 0x10;
constexpr int MCP23017_INTCAPB = 0x11;
constexpr int MCP23017_GPIOA = 0x12;
constexpr int MCP23017_GPIOB = 0x13;
constexpr int MCP23017_OLATA = 0x14;
constexpr int MCP23017_OLATB = 0x15;
constexpr int MCP23017_INT_ERR = 255;

// Charger registers (16-bit words) and bits.
constexpr int LOWPOWERMODE_CTRL = 0x12;
constexpr int CHARGE_CUR_REG = 0x14;
constexpr int CURLIM_ENABLE_REG = 0x31;
constexpr int MIN_VOLT_SYS_REG = 0x3E;
constexpr int CURLIM_CTRL = 0x3F;
constexpr uint16_t LOW_POWER_EN_BIT = 0x8000;
constexpr uint16_t WD_TIMR_ADJ = 0x6000;
constexpr uint16_t CURLIM_EN_BIT_N = 0x0040;

// Smart battery registers (16-bit words).
constexpr int BATTERY_MODE = 0x03;
constexpr int AT_RATE = 0x04;
constexpr int BATTERY_VOLTAGE = 0x09;      // millivolts
constexpr int CHARGE_CURRENT = 0x0A;       // signed: positive while charging
constexpr int REL_STATE_OF_CHARGE = 0x0D;  // percent

}  // namespace OrvakElec::Kavri
