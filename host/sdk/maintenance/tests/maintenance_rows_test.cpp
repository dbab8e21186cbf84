// Which values an "MXIP" or "MXOT" row may store.
#include "MaintenanceRows.h"

#include "instrument_sdk/CPersistentData.h"
#include "instrument_sdk/SimSpiBus.h"

#include "support/settings_fixtures.h"
#include "support/test_connection.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

using namespace OrvakElec::Kavri;

// Every key from 1 to 126 is tried. A request must have a row for exactly its listed keys and for
// no others.
TEST(MaintenanceRows, RowsOfEachRequest)
{
    const std::string network = "ANGEHW";
    const std::string options = "ISHCP";
    for (char key = 1; key < 127; ++key) {
        EXPECT_EQ(textRow(MaintRequest::Network, key) != nullptr, network.find(key) != std::string::npos) << key;
        EXPECT_EQ(textRow(MaintRequest::Options, key) != nullptr, options.find(key) != std::string::npos) << key;
    }
    // 'H' is in both tables, but only the MXIP row asks for a network set-up.
    EXPECT_EQ(textRow(MaintRequest::Network, 'H')->effect, RowEffect::Network);
    EXPECT_EQ(textRow(MaintRequest::Options, 'H')->effect, RowEffect::None) << "MXOT sets no network up";
    EXPECT_EQ(textRow(MaintRequest::Network, 'W')->effect, RowEffect::ScpiPort);
}

TEST(MaintenanceRows, ValuesAreCheckedByTheirField)
{
    // A store on a simulated SPI bus gives rowValueAccepted the models table that the 'I' check
    // needs.
    sdk_test::TestConnection connection(simSpiPortsOn(std::make_shared<SimSpiBus>()));
    const CPersistentData store(&connection, sdk_test::kModels);
    // Thirty characters is the longest accepted text. The same value with filled set is refused.
    const std::string thirty(30, 'x');
    const struct {
        MaintRequest request;
        char key;
        std::string value;
        bool filled;
        bool accepted;
    } cases[] = {
        {MaintRequest::Network, 'A', "192.168.1.20", false, true},
        {MaintRequest::Network, 'A', "1.2.3.4;reboot", false, false},
        {MaintRequest::Network, 'A', "", false, false},
        {MaintRequest::Network, 'G', "10.0.0.1", false, true},
        {MaintRequest::Network, 'G', "10.0.0", false, false},
        {MaintRequest::Network, 'N', "255.255.255.0", false, true},
        {MaintRequest::Network, 'N', "255.0.255.0", false, false},
        {MaintRequest::Network, 'H', "bench-7", false, true},
        {MaintRequest::Network, 'H', "$(reboot)", false, false},
        {MaintRequest::Network, 'H', "-lead", false, false},
        {MaintRequest::Network, 'W', "5025", false, true},
        {MaintRequest::Network, 'W', "65535", false, true},
        {MaintRequest::Network, 'W', "0", false, false},
        {MaintRequest::Network, 'W', "65536", false, false},
        {MaintRequest::Network, 'W', "5025x", false, false},
        {MaintRequest::Network, 'E', "02:a7:5c:00:00:01", false, true},
        {MaintRequest::Network, 'E', "02:a7\n", false, false},
        {MaintRequest::Options, 'I', "ZR6391P-14", false, true},
        {MaintRequest::Options, 'I', "ZR6391Q", false, false},
        {MaintRequest::Options, 'S', thirty, false, true},
        {MaintRequest::Options, 'S', thirty, true, false},
        {MaintRequest::Options, 'S',
         "SN\x7f"
         "1",
         false, false},
        {MaintRequest::Options, 'S', "", false, true},
        {MaintRequest::Options, 'C', "24.12.2025", false, true},
        {MaintRequest::Options, 'C', "24.12\t2025", false, false},
        {MaintRequest::Options, 'P', "1.04", false, true},
        {MaintRequest::Options, 'H', "$(reboot)", false, false},
    };
    // Each case looks up its row first, so a key missing from the table stops the test there.
    for (const auto& c : cases) {
        const TextRow* row = textRow(c.request, c.key);
        ASSERT_NE(row, nullptr) << c.key;
        std::string why;
        EXPECT_EQ(rowValueAccepted(*row, c.value, c.filled, store, why), c.accepted) << c.key << " " << c.value;
        // A refused value must also come with a reason.
        if (!c.accepted) {
            EXPECT_FALSE(why.empty()) << c.key << " " << c.value;
        }
    }
}

}  // namespace
