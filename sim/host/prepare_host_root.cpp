// Prepares the simulated host's folder before host_service starts in it: the board profile of
// the model that has the given number of modules, a charged battery where the board has one,
// the powered levels of the expander inputs on the bench and second-line boards, eth0's MAC
// address, one RNDIS link per module (the host's side at <subnet>.(6+n).2), and the device
// settings in both stored copies, written by the settings store's own encoder.
//
// A settings record stored by an earlier run is kept, all but what the model started sets
// (host_identity.h): its model, module count and low-power option each time, and when the
// record was another model's, that model's factory option word and maker, and its host name
// while it is still the old model's factory one. Without one the store's factory record is
// written, with SCPI port 5025, DHCP off and eth0's MAC.
//
// usage: prepare_host_root <host root> <modules: 1, 2 or 4> <subnet 127.K>
//        prepare_host_root --scpi-port [<host root>]
// KAVRI_SIM_DEVICE_FAMILY ("portable", "bench", "second-line"), when set, chooses the family;
// otherwise the module count does (1 portable, 2 and 4 bench).
// Prints "host: <model> with <n> modules", a line naming what it renewed when the record was
// another model's, and "host: SCPI port <port>", the port host_service will serve. With
// --scpi-port it changes nothing and prints only that port: the stored one, or a new root's
// without a root.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "instrument_sdk/DeviceFamilies.h"
#include "instrument_sdk/NullEeprom.h"
#include "instrument_sdk/SettingsBlob.h"
#include "instrument_sdk/SettingsText.h"
#include "posix/atomic_file.h"
#include "posix/files.h"
#include "sim_board/board_state.h"
#include "sim_board/hwsim.h"
#include "sim_env/sim_env.h"
#include "sim_host/host_identity.h"
#include "sim_net/net_links.h"

namespace {

using namespace OrvakElec::Kavri;
using kavri::sim_board::BoardProfile;
using kavri::sim_host::Instrument;

constexpr const char* kEepromImage = "spi/cat25640.bin";
constexpr size_t kEepromCapacity = 8192;
// The bound the settings store reads its backup file with.
constexpr size_t kBackupBound = 1024 * 1024;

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

void consider(const std::string& copy, Stored& best)
{
    if (copy.size() < TOTAL_BLOB_SIZE) return;
    uint8_t raw[TOTAL_BLOB_SIZE];
    std::memcpy(raw, copy.data(), TOTAL_BLOB_SIZE);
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

// Reads a stored copy; a missing one reads empty.
bool readCopy(const std::string& path, size_t bound, std::string& bytes, std::string& error)
{
    const kavri::FileResult read = kavri::readFile(path, bytes, bound);
    if (read.ok() || read.error == ENOENT) return true;
    error = read.describe();
    return false;
}

// The newer of the two stored copies (the backup file and the EEPROM image, which is left in
// `eepromImage`) that holds a known model. Reads only.
bool loadStored(Stored& stored, std::string& eepromImage, std::string& error)
{
    std::string backup;
    if (!readCopy(kavri::builtinPath(std::string(NullEeprom::dir_path) + "/" + NullEeprom::filename), kBackupBound,
                  backup, error) ||
        !readCopy(kavri::sim_board::statePath(kEepromImage), kEepromCapacity, eepromImage, error))
        return false;
    consider(backup, stored);
    consider(eepromImage, stored);
    return true;
}

// The record in both copies, one generation on.
bool storeRecord(const EEPROM_DEVICE_SETTINGS& record, uint32_t generation, std::string image, std::string& error)
{
    uint8_t raw[TOTAL_BLOB_SIZE];
    buildSettingsBlob(raw, record, CURRENT_STRUCT_VERSION, generation);
    NullEeprom backup;
    if (!backup.init() || !backup.write(0, raw, TOTAL_BLOB_SIZE)) {
        error = "cannot write the settings backup file";
        return false;
    }
    // The chip's other bytes stay as they are; a new chip reads erased.
    const std::string eepromPath = kavri::sim_board::statePath(kEepromImage);
    image.resize(kEepromCapacity, '\xff');
    image.replace(0, TOTAL_BLOB_SIZE, reinterpret_cast<const char*>(raw), TOTAL_BLOB_SIZE);
    if (!kavri::makeDirectories(kavri::folderOf(eepromPath)) ||
        !kavri::replaceFile(eepromPath, image.data(), image.size()).replaced()) {
        error = "cannot write " + eepromPath;
        return false;
    }
    return true;
}

std::string quoted(std::string_view text)
{
    return "\"" + std::string(text) + "\"";
}

// The line that names what a record stored for another model took from the model started.
void reportRenewal(const kavri::sim_host::Renewal& renewal, const EEPROM_DEVICE_SETTINGS& record,
                   const Instrument& instrument)
{
    const std::string options = "options " + quoted(kavri::sim_host::optionText(instrument, record.options));
    const std::string maker = "maker " + quoted(fieldText(record.description));
    const std::string hostName = "host name " + quoted(fieldText(record.hostName));
    const std::string renewed =
        renewal.hostNameRenewed ? options + ", " + maker + " and " + hostName : options + " and " + maker;
    const std::string kept = renewal.hostNameRenewed ? "LAN" : hostName + ", LAN";
    std::printf("host: settings stored for the %s: %s renewed from the %s's factory data; %s and user settings kept\n",
                renewal.oldModel.c_str(), renewed.c_str(), instrument.model, kept.c_str());
}

bool writeSettings(const Instrument& instrument, std::string& error)
{
    Stored stored;
    std::string image;
    if (!loadStored(stored, image, error)) return false;
    EEPROM_DEVICE_SETTINGS record = stored.valid ? stored.record : kavri::sim_host::factorySettings(instrument);
    const kavri::sim_host::Renewal renewal = kavri::sim_host::adoptModel(record, instrument);
    if (!storeRecord(record, stored.generation + 1, image, error)) return false;
    std::printf("host: %s with %d module%s\n", instrument.model, instrument.modules,
                instrument.modules == 1 ? "" : "s");
    if (stored.valid && renewal.renewed) reportRenewal(renewal, record, instrument);
    std::printf("host: SCPI port %u\n", unsigned(kavri::sim_host::servedScpiPort(record)));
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

// --scpi-port [<host root>]: the port host_service will serve in the root, read without
// writing anything; a new root's without a root.
int printScpiPort(int argc, char** argv)
{
    if (argc > 3) return fail("usage: prepare_host_root --scpi-port [<host root>]");
    Stored stored;
    if (argc == 3) {
        if (argv[2][0] == '\0') return fail("no host root");
        ::setenv("KAVRI_ROOT", argv[2], 1);
        std::string image, error;
        if (!loadStored(stored, image, error)) return fail(error);
    }
    const EEPROM_DEVICE_SETTINGS record =
        stored.valid ? stored.record : kavri::sim_host::factorySettings(*kavri::sim_host::findInstrument("", "1"));
    std::printf("host: SCPI port %u\n", unsigned(kavri::sim_host::servedScpiPort(record)));
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc >= 2 && std::strcmp(argv[1], "--scpi-port") == 0) return printScpiPort(argc, argv);
    if (argc != 4) return fail("usage: prepare_host_root <host root> <modules: 1, 2 or 4> <subnet 127.K>");
    const std::string root = argv[1];
    const char* asked = std::getenv("KAVRI_SIM_DEVICE_FAMILY");
    const std::string family = asked ? asked : "";
    const Instrument* instrument = kavri::sim_host::findInstrument(family, argv[2]);
    if (!instrument)
        return fail(std::string("no ") + (family.empty() ? "" : family + " ") + "model has " + argv[2] + " modules");
    if (root.empty() || !kavri::makeDirectories(root)) return fail("cannot create " + root);
    ::setenv("KAVRI_ROOT", root.c_str(), 1);

    std::string error;
    if (!setUpBoard(*instrument, error)) return fail(error);
    const std::string macFile = root + "/sys/class/net/eth0/address";
    const std::string mac = std::string(kavri::sim_host::kEthernetMac) + "\n";
    if (!kavri::makeDirectories(kavri::folderOf(macFile)) ||
        !kavri::replaceFile(macFile, mac.data(), mac.size()).replaced())
        return fail("cannot write " + macFile);
    for (int n = 1; n <= instrument->modules; ++n) {
        const kavri::sim_net::NetLink link{"usb" + std::to_string(n - 1), "1-1." + std::to_string(n) + ":1.0",
                                           "rndis_host", std::string(argv[3]) + "." + std::to_string(6 + n) + ".2"};
        if (!kavri::sim_net::writeNetLink(root, link)) return fail("cannot write the link " + link.ifname);
    }
    if (!writeSettings(*instrument, error)) return fail(error);
    return 0;
}
