// Arbitrary datagrams through the maintenance dispatcher, over a settings store on a
// simulated EEPROM in a temporary root. The first input byte picks the sender (the local
// tool or another host); the rest is the datagram. Whatever arrives, every stored text keeps
// its terminator and every checked field holds either its start-up value or a value its
// check accepts.
#include "CUdpServer.h"
#include "instrument_sdk/CPersistentData.h"
#include "instrument_sdk/SettingsText.h"
#include "instrument_sdk/SimCat25640.h"
#include "instrument_sdk/SimSpiBus.h"

#include "maint/packet.h"
#include "settings_checks/settings_checks.h"
#include "support/settings_fixtures.h"
#include "support/test_connection.h"
#include "testsupport/scoped_env.h"
#include "testsupport/temp_root.h"

#include <arpa/inet.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>

namespace {

using namespace OrvakElec::Kavri;

// feed decodes the bytes into buff as WaitForEvent does, then calls Dispatch without any socket.
// With no device manager, Store() falls back to CPersistentData::GetInstance().
class FuzzServer final : public CUdpServer {
public:
    FuzzServer() : CUdpServer(nullptr, 0, 0, false) {}
    void feed(const uint8_t* bytes, size_t size, const sockaddr_in& sender)
    {
        buff = kavri::maint::decodeDatagram(bytes, size);
        Dispatch(sender);
    }
};

struct Bench {
    kavri::testsupport::TempRoot root;
    // The environment shortens the MXIP pause to 1 ms, so each input runs quickly.
    kavri::testsupport::ScopedEnv pause{"KAVRI_TEST_MXIP_PAUSE_MS", "1"};
    std::shared_ptr<SimSpiBus> bus = std::make_shared<SimSpiBus>();
    sdk_test::TestConnection connection{simSpiPortsOn(bus)};
    CPersistentData* store = nullptr;
    EEPROM_DEVICE_SETTINGS initial{};
    FuzzServer server;

    Bench()
    {
        // The EEPROM is attached to the bus before the store is created and reads from it.
        bus->attach(SimSpiBus::kEepromChannel, std::make_shared<SimCat25640>());
        connection.ConfigChannelSPI(0, 0);
        store = CPersistentData::Init(&connection, sdk_test::kModels);
        store->setEEPROMch(uint8_t(SimSpiBus::kEepromChannel));
        optEntry_t options[16];
        sdk_test::portableOptions(options);
        // readData runs under the connection's mutex.
        const std::lock_guard<std::mutex> lock(connection.mtx);
        store->readData(&sdk_test::kDefaults, options, 16);
        // This start-up record is what every later field is compared with.
        initial = *store->getSettings();
    }
};

template <size_t N>
void expectTerminated(const char (&field)[N])
{
    // A text field with no zero among its N bytes aborts, which the fuzzer reports as a crash.
    if (strnlen(field, N) >= N) std::abort();
}

template <size_t N>
void expectCheckedOrInitial(const char (&field)[N], const char (&initial)[N], bool (*check)(std::string_view))
{
    expectTerminated(field);
    // A field may keep exactly its start-up bytes. Any other content must pass the field's check.
    if (std::memcmp(field, initial, N) != 0 && !check(fieldText(field))) std::abort();
}

bool modelOfTable(std::string_view name)
{
    return findModelRow(sdk_test::kModels, std::string(name).c_str()) != nullptr;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The bench is static, so stored values carry over between inputs and are checked again after
    // each later one.
    static Bench bench;
    if (size == 0) return 0;
    sockaddr_in sender{};
    sender.sin_family = AF_INET;
    sender.sin_port = htons(40000);
    // An odd first byte sends from loopback, which is accepted whatever the MAC. An even byte
    // sends from a non-loopback address that needs this instrument's MAC or the broadcast one.
    sender.sin_addr.s_addr = htonl(data[0] & 1 ? INADDR_LOOPBACK : 0x7F050501);
    bench.server.feed(data + 1, size - 1, sender);

    const EEPROM_DEVICE_SETTINGS& s = *bench.store->getSettings();
    const EEPROM_DEVICE_SETTINGS& start = bench.initial;
    expectCheckedOrInitial(s.fixIp, start.fixIp, kavri::checks::isIpv4Address);
    expectCheckedOrInitial(s.fixGw, start.fixGw, kavri::checks::isIpv4Address);
    expectCheckedOrInitial(s.fixMask, start.fixMask, kavri::checks::isNetMask);
    expectCheckedOrInitial(s.hostName, start.hostName, kavri::checks::isHostName);
    expectCheckedOrInitial(s.scpiPort, start.scpiPort, kavri::checks::isPortText);
    expectCheckedOrInitial(s.modelName, start.modelName, modelOfTable);
    // These fields are only checked for plain text when stored, so here only their terminator is
    // checked.
    expectTerminated(s.mac);
    expectTerminated(s.serialNum);
    expectTerminated(s.calibrationDate);
    expectTerminated(s.pldVersion);
    return 0;
}
