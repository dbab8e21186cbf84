// The *TST? answer built from the built-in-test manager's tables.
#pragma once

#include <string>

class BITManager;
enum eBitType : int;

// "<table>,<test>,Fail,<code>;" for every failed test of PBIT, CBIT and IBIT, then
// "<n> Failures"; kept under 4096 bytes, a listing that would not fit ends with
// ";Buffer_Overflow".
std::string bsp_test_report(BITManager& manager);

// Registers a test of that name and type with no test function, unless the manager has one
// already: the manager is one per process and outlives a controller (and *RST registers
// again). Logs a table that is full.
void registerBitTestOnce(BITManager& bit, eBitType type, const char* name, void* object);
