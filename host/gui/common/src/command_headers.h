// The headers the command layer sends outside the setter table, each with the blank that
// separates it from its parameter. EventHandler::sentHeaders() lists them all.
#pragma once

namespace handlerscpi::headers {

constexpr char kTriggerImpedance[] = ":TRIG:INP:IMP ";
constexpr char kTrigger[] = "*TRG ";
constexpr char kReset[] = "*RST ";
constexpr char kModuleUpdate[] = ":GUI:UPD:SOFT ";
constexpr char kRecall[] = ":SYST:SET:REC ";
constexpr char kStore[] = ":SYST:SET:STOR ";
constexpr char kClear[] = ":SYST:SET:CLE ";
constexpr char kTarget[] = ":SYST:SET:TARG ";
constexpr char kRestoreMode[] = ":OUTPut:RESTore:MODE ";
constexpr char kChannel[] = ":INST:SEL ";
constexpr char kModulationMask[] = ":MODulation:ENABle:MASK ";
constexpr char kArchitecture[] = ":INT:INF:DEV:ARCH? ";
constexpr char kListStep[] = ":SOUR:LIST:DEF ";
constexpr char kPatternStep[] = ":PATT:DEF ";

}  // namespace handlerscpi::headers
