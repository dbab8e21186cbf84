// Prepares the simulated host's folder before host_service starts in it: the board profile of
// the model that has the given number of modules, a charged battery where the board has one,
// the powered levels of the expander inputs on the bench and second-line boards, eth0's MAC
// address, one RNDIS link per module (the host's side at <subnet>.(6+n).2), and the device
// settings in both stored copies, written by the settings store's own encoder.
//
// A settings record stored by an earlier run is kept, all but its model, module count and
// low-power option, which follow the module count and the modules each time. Without one the
// store's factory record is written, with SCPI port 5025, DHCP off and eth0's MAC.
//
// usage: prepare_host_root <host root> <modules: 1, 2 or 4> <subnet 127.K>
// KAVRI_SIM_DEVICE_FAMILY ("portable", "bench", "second-line"), when set, chooses the family;
// otherwise the module count does (1 portable, 2 and 4 bench).
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "instrument_sdk/CPersistentData.h"
#include "instrument_sdk/DeviceFamilies.h"
#include "instrument_sdk/IDeviceConnectionHandler.h"
#include "instrument_sdk/NullEeprom.h"
#include "instrument_sdk/SettingsBlob.h"
#include "instrument_sdk/SettingsText.h"
#include "posix/atomic_file.h"
#include "posix/files.h"
#include "sim_board/board_state.h"
#include "sim_board/hwsim.h"
#include "sim_net/net_links.h"
#include "spi_drv.h"

namespace {

using namespace OrvakElec::Kavri;
using kavri::sim_board::BoardProfile;

// The MAC address of the host's eth0, as the simulated network script reports it.
constexpr const char* kEthernetMac = "02:00:00:00:00:01";
constexpr const char* kScpiPort = "5025";
constexpr const char* kEepromImage = "spi/cat25640.bin";
constexpr size_t kEepromCapacity = 8192;
constexpr const char* kModuleLowPowerOption = "LP";

// The instrument each module count makes in each family; no model has three channels. The
// first row of a count is the one made when no family is asked for.
// The simulated modules are fitted with "40G,LP" (sim/module/flash.inf.in): every model here
// has their 40 GHz range, and the host carries their low-power option.
struct Instrument {
    const char* family;  // as KAVRI_SIM_DEVICE_FAMILY names it
    int modules;
    const char* model;
    BoardProfile board;
    const sDevArch_t* models;
    const sDevDefaults_t* defaults;
    optEntry_t* options;
};

const Instrument kInstruments[] = {
    {"portable", 1, "ZRX6735P", BoardProfile::Portable, g_portableModelsTable, &portable::g_devDefaults,
     optPortable_Tbl},
    {"bench", 2, "ZRX6736B", BoardProfile::Bench, g_benchtopModelsTable, &benchtop::g_devDefaults, optBenchtop_Tbl},
    {"bench", 4, "ZRX6738B", BoardProfile::Bench, g_benchtopModelsTable, &benchtop::g_devDefaults, optBenchtop_Tbl},
    {"second-line", 1, "QTW-7640", BoardProfile::SecondLine, g_qtw4000ModelsTable, &qtw4000::g_devDefaults,
     optQtw4000_Tbl},
};

// The row of the family (any when empty) with that many modules, or null.
const Instrument* findInstrument(const std::string& family, const std::string& modules)
{
    for (const Instrument& row : kInstruments)
        if ((family.empty() || family == row.family) && std::to_string(row.modules) == modules) return &row;
    return nullptr;
}

// The store reaches no chip here: it only builds records.
class NoBus final : public IDeviceConnectionHandler {
public:
    NoBus() : IDeviceConnectionHandler(std::unique_ptr<SpiIo>()) {}
    void enableMUX() override {}
    void disableMUX() override {}
};

// The option word bit of a one-bit option of the table; 0 when the table has none.
uint16_t optionBit(const optEntry_t* table, const char* symbol)
{
    for (size_t i = 0; i < kavri::maint::kOptionEntries; ++i)
        if (table[i].bitNum == 1 && table[i].bitStart < 16 &&
            std::strncmp(table[i].symbol, symbol, sizeof table[i].symbol) == 0)
            return uint16_t(1u << table[i].bitStart);
    return 0;
}

int fail(const std::string& message)
{
    std::fprintf(stderr, "prepare_host_root: %s\n", message.c_str());
    return 1;
}

// A stored blob whose record names a model of any family, with its generation.
struct Stored {
    bool valid = false;
    uint32_t generation = 0;
    EEPROM_DEVICE_SETTINGS record{};
};

void consider(const uint8_t (&raw)[TOTAL_BLOB_SIZE], Stored& best)
{
    bool known = false;
    for (const sDevArch_t* table : {g_portableModelsTable, g_benchtopModelsTable, g_qtw4000ModelsTable})
        known = known || classifyBlob(raw, table) != INVALID;
    if (!known) return;
    const uint32_t generation = readSigningHeader(raw).generation;
    if (best.valid && generation <= best.generation) return;
    best.valid = true;
    best.generation = generation;
    readSettingsRecord(raw, best.record);
}

// The newer of the two stored copies that holds a known model.
Stored loadStored(NullEeprom& backup, std::string& eepromImage)
{
    Stored best;
    uint8_t raw[TOTAL_BLOB_SIZE] = {};
    if (backup.size() >= TOTAL_BLOB_SIZE && backup.read(0, raw, TOTAL_BLOB_SIZE)) consider(raw, best);
    if (eepromImage.size() >= TOTAL_BLOB_SIZE) {
        std::memcpy(raw, eepromImage.data(), TOTAL_BLOB_SIZE);
        consider(raw, best);
    }
    return best;
}

bool writeSettings(const Instrument& instrument, std::string& error)
{
    NullEeprom backup;
    if (!backup.init()) {
        error = "cannot read the settings backup file";
        return false;
    }
    const std::string eepromPath = kavri::sim_board::statePath(kEepromImage);
    std::string image;
    const kavri::FileResult read = kavri::readFile(eepromPath, image, kEepromCapacity);
    if (!read.ok() && read.error != ENOENT) {
        error = read.describe();
        return false;
    }
    const Stored stored = loadStored(backup, image);

    NoBus bus;
    CPersistentData store(&bus, instrument.models);
    EEPROM_DEVICE_SETTINGS& record = *store.getSettings();
    if (stored.valid) {
        record = stored.record;
    } else {
        store.setFactoryDefault(instrument.defaults, instrument.options, int(kavri::maint::kOptionEntries));
        record.dhcpEnabled = 0;
        storeCutSettingsText(record.scpiPort, kScpiPort);
        storeCutSettingsText(record.mac, kEthernetMac);
    }
    if (store.setModelName(instrument.model) != 0) {
        error = std::string("no model ") + instrument.model + " in its family's table";
        return false;
    }
    store.setDeviceArch(store.findModel(instrument.model));
    record.options = uint16_t(record.options | optionBit(instrument.options, kModuleLowPowerOption));

    uint8_t raw[TOTAL_BLOB_SIZE];
    buildSettingsBlob(raw, record, CURRENT_STRUCT_VERSION, stored.generation + 1);
    if (!backup.write(0, raw, TOTAL_BLOB_SIZE)) {
        error = "cannot write the settings backup file";
        return false;
    }
    // The chip's other bytes stay as they are; a new chip reads erased.
    image.resize(kEepromCapacity, '\xff');
    image.replace(0, TOTAL_BLOB_SIZE, reinterpret_cast<const char*>(raw), TOTAL_BLOB_SIZE);
    if (!kavri::makeDirectories(kavri::folderOf(eepromPath)) ||
        !kavri::replaceFile(eepromPath, image.data(), image.size()).replaced()) {
        error = "cannot write " + eepromPath;
        return false;
    }
    return true;
}

int hwsim(const std::vector<std::string>& args, std::string& error)
{
    std::string out;
    return kavri::sim_board::runHwsim(args, out, error);
}

bool setUpBoard(const Instrument& instrument, std::string& error)
{
    if (!kavri::sim_board::writeBoardProfile(instrument.board)) {
        error = "cannot write the board profile";
        return false;
    }
    // Expander 1's port B as a powered board drives it: 5 V good high, the power button
    // released. Its interrupt would otherwise be pending from the start.
    if (instrument.board != BoardProfile::Portable && hwsim({"input", "21", "b", "0x20"}, error) != 0) return false;
    if (instrument.board == BoardProfile::Bench) return true;
    // 80 % and charging, so the instrument neither starts empty nor cuts its module's power.
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"reg", "0b", "0d", "80"}, {"reg", "0b", "0a", "500"}, {"reg", "0b", "09", "8000"}}) {
        if (hwsim(args, error) != 0) return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 4) return fail("usage: prepare_host_root <host root> <modules: 1, 2 or 4> <subnet 127.K>");
    const std::string root = argv[1];
    const char* asked = std::getenv("KAVRI_SIM_DEVICE_FAMILY");
    const std::string family = asked ? asked : "";
    const Instrument* instrument = findInstrument(family, argv[2]);
    if (!instrument)
        return fail(std::string("no ") + (family.empty() ? "" : family + " ") + "model has " + argv[2] + " modules");
    if (root.empty() || !kavri::makeDirectories(root)) return fail("cannot create " + root);
    ::setenv("KAVRI_ROOT", root.c_str(), 1);

    std::string error;
    if (!setUpBoard(*instrument, error)) return fail(error);
    const std::string macFile = root + "/sys/class/net/eth0/address";
    const std::string mac = std::string(kEthernetMac) + "\n";
    if (!kavri::makeDirectories(kavri::folderOf(macFile)) ||
        !kavri::replaceFile(macFile, mac.data(), mac.size()).replaced())
        return fail("cannot write " + macFile);
    for (int n = 1; n <= instrument->modules; ++n) {
        const kavri::sim_net::NetLink link{"usb" + std::to_string(n - 1), "1-1." + std::to_string(n) + ":1.0",
                                           "rndis_host", std::string(argv[3]) + "." + std::to_string(6 + n) + ".2"};
        if (!kavri::sim_net::writeNetLink(root, link)) return fail("cannot write the link " + link.ifname);
    }
    if (!writeSettings(*instrument, error)) return fail(error);
    std::printf("host: %s with %d module%s\n", instrument->model, instrument->modules,
                instrument->modules == 1 ? "" : "s");
    return 0;
}
