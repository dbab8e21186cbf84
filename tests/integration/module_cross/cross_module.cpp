/*
 * Shared helpers for the cross-program tests. A config edit turns on the temperature watch, test
 * sizes are scaled from the environment, and SCPI definite-length blocks are built and split.
 * Every maintenance request of MaintenanceTool goes through exchange: it sends one UDP datagram to
 * the module's maintenance port and waits for one answer. identity, store and transfer interpret
 * that answer. LauncherTest starts the simulator launcher without a host in SetUp and stops it
 * with SIGTERM in TearDown.
 */
#include "cross_module.h"

#include "testsupport/child_process.h"
#include "testsupport/temp_root.h"

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <string_view>

namespace module_cross_test {

namespace maint = kavri::maint;
using kavri::testsupport::maintDatagram;
using kavri::testsupport::wireBytes;

// If the simulator config lacks "TEMP_COMP: 0\n", the assertion returns only from this function
// and the caller goes on. Making the register RW lets tests set the temperature with :DEB:REG.
void watchTemperature(kavri::testsupport::ModuleRoot& module)
{
    std::string config = kavri::testsupport::readWholeFile(kavri::testsupport::sourcePath("sim/module/rt_config.txt"));
    const std::string off = "TEMP_COMP: 0\n";
    const size_t at = config.find(off);
    ASSERT_NE(at, std::string::npos) << config;
    config.replace(at, off.size(), "TEMP_COMP: 1\nTEMP_WD_PERIOD: 1\n");
    module.runTimeConfig(config).registerAccess(kTemperature, "RW");
}

// An unset, unparsable (strtod gives 0) or non-positive factor counts as 1. The product is
// truncated and raised to at least 1: 150 with 0.1 gives 15, and 5 with 0.1 gives 1.
int scaled(int standard)
{
    const char* factor = std::getenv("KAVRI_CROSS_SCALE");
    const double f = factor ? std::strtod(factor, nullptr) : 1.0;
    return std::max(1, static_cast<int>(standard * (f > 0 ? f : 1.0)));
}

// "abc" becomes "#13abc"; twelve bytes get the header "#212".
std::string blockOf(const std::string& bytes)
{
    const std::string length = std::to_string(bytes.size());
    return "#" + std::to_string(length.size()) + length + bytes;
}

// "#13abcrest" gives "abc" and "rest". A "#0" header, a length field holding a non-digit, or fewer
// bytes than the length announces all give nothing.
std::optional<std::pair<std::string, std::string>> splitBlock(const std::string& reply)
{
    if (reply.size() < 2 || reply[0] != '#' || reply[1] < '1' || reply[1] > '9') return std::nullopt;
    const size_t digits = static_cast<size_t>(reply[1] - '0');
    if (reply.size() < 2 + digits) return std::nullopt;
    const std::string lengthText = reply.substr(2, digits);
    if (!std::all_of(lengthText.begin(), lengthText.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    const size_t length = std::stoul(lengthText);
    if (reply.size() < 2 + digits + length) return std::nullopt;
    return std::make_pair(reply.substr(2 + digits, length), reply.substr(2 + digits + length));
}

// A letter's row is its offset from 'A'. Rows of letters not given stay value-initialized.
maint::Datagram slotRequest(maint::Opcode op, const std::vector<std::pair<char, std::string>>& letters)
{
    maint::SlotTable table{};
    for (const auto& [letter, value] : letters) maint::setSlot(table[static_cast<size_t>(letter - 'A')], letter, value);
    maint::Datagram request;
    maint::setOpcode(request.packet, op);
    maint::putSlotTable(request.packet, table);
    request.length = maint::kModuleReplyLength;
    return request;
}

// Rows whose key is 0 are empty and left out of the map.
std::map<char, std::string> identityLetters(const maint::Datagram& reply)
{
    std::map<char, std::string> letters;
    for (const maint::FlashInfSlot& slot : maint::decodeSlotTable(reply.packet.data, maint::kSlotTableLength))
        if (slot.key != 0) letters[static_cast<char>(slot.key)] = std::string(maint::slotValue(slot));
    return letters;
}

MaintenanceTool::MaintenanceTool(const std::string& ownAddress, std::string moduleAddress)
    : m_client(ownAddress), m_module(std::move(moduleAddress))
{}

// Returns nothing when the send fails or no datagram arrives within the timeout.
std::optional<maint::Datagram> MaintenanceTool::exchange(const maint::Datagram& request,
                                                         std::chrono::milliseconds timeout)
{
    if (!m_client.sendTo(m_module, maint::kUdpPort, wireBytes(request))) return std::nullopt;
    const std::optional<kavri::testsupport::UdpDatagram> reply = m_client.receive(timeout);
    if (!reply) return std::nullopt;
    return maintDatagram(*reply);
}

std::map<char, std::string> MaintenanceTool::identity()
{
    maint::Datagram request;
    maint::setOpcode(request.packet, maint::Opcode::Identity);
    request.length = 4;
    const std::optional<maint::Datagram> reply = exchange(request);
    // A missing answer or one carrying another opcode gives an empty map.
    if (!reply || maint::opcodeOf(reply->packet) != maint::Opcode::Identity) return {};
    return identityLetters(*reply);
}

bool MaintenanceTool::store(maint::Opcode op, const std::vector<std::pair<char, std::string>>& letters)
{
    const std::optional<maint::Datagram> echo = exchange(slotRequest(op, letters));
    // Only an answer with the same opcode and the full module reply length counts as the echo.
    return echo && maint::opcodeOf(echo->packet) == op && echo->length == maint::kModuleReplyLength;
}

std::optional<maint::Datagram> MaintenanceTool::transfer(maint::Opcode op, const std::vector<std::uint8_t>& content,
                                                         std::optional<std::uint32_t> blocks)
{
    // Data blocks are numbered from 1 and the end packet takes all + 1. For example, three blocks
    // go out as 1, 2 and 3, and the end packet is 4. Each packet waits for its answer before the
    // next one is sent.
    if (!exchange(maint::transferInitPacket(op, static_cast<std::uint32_t>(content.size())))) return std::nullopt;
    const std::uint32_t all = maint::transferBlockCount(content.size());
    // A `blocks` larger than the file is capped at the real count.
    const std::uint32_t sent = std::min(all, blocks.value_or(all));
    for (std::uint32_t b = 1; b <= sent; ++b) {
        const size_t at = (b - 1) * maint::FRMDATALEN;
        // The last block carries only what is left of the content.
        const size_t n = std::min(maint::FRMDATALEN, content.size() - at);
        if (!exchange(maint::transferDataPacket(op, static_cast<std::uint16_t>(b), content.data() + at, n)))
            return std::nullopt;
    }
    // After a partial send the result is an empty Datagram rather than nothing, so callers can
    // tell a completed partial send from a block that got no answer.
    if (blocks) return maint::Datagram{};
    return exchange(maint::transferEndPacket(op, static_cast<std::uint16_t>(all + 1)));
}

void LauncherTest::SetUp()
{
    ASSERT_TRUE(sim.valid());
    bringUp();
}

void LauncherTest::bringUp()
{
    // "--no-host" starts only the modules; on failure the launcher's error text goes into the
    // message.
    ASSERT_TRUE(sim.start({"--modules", std::to_string(m_modules), "--no-host"})) << sim.launcher().errorText();
    ASSERT_TRUE(sim.waitUntilRunning(m_modules)) << sim.launcher().stdoutText() << sim.launcher().stderrText();
}

void LauncherTest::stop()
{
    // Does nothing when the launcher is not running, so TearDown after an explicit stop or a
    // failed start sends no signal.
    if (!sim.launcher().running()) return;
    const kavri::testsupport::ExitStatus status = sim.stopWith(SIGTERM);
    EXPECT_TRUE(status.exited && status.code == 0) << status.describe() << sim.launcher().stderrText();
}

}  // namespace module_cross_test
