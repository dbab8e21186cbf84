// The *TST? answer built from the built-in-test manager's tables.
#pragma once

#include <string>

class BITManager;
enum eBitType : int;

// "<table>,<test>,Fail,<code>;" for every failed test of PBIT, CBIT and IBIT, then
// "<n> Failures"; kept under 4096 bytes, a listing that would not fit ends with
// ";Buffer_Overflow".
std::string bsp_test_report(BITManager& manager);

// Whether a test of that name is in the manager's table of that type. The manager is one per
// process and outlives a controller, so each registration asks first.
bool bitTestRegistered(BITManager& bit, eBitType type, const char* name);
