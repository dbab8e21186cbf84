// The FPGA image update client against fake module responders on a leased 127.k: what each
// module receives, how acknowledgements and burn reports are taken, and every way it fails.
#include "gui_common/fpga_update.h"

#include "maint/packet.h"
#include "maint/transfer_requests.h"
#include "testsupport/fake_mxpd_module.h"
#include "testsupport/fpga_image.h"
#include "testsupport/net_lease.h"
#include "testsupport/qt_test.h"

#include <gtest/gtest.h>

#include <QHostAddress>

#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using namespace kavri::testsupport;

// Passed to runBlocking in this order: acknowledgement timeout, transfer poll, burn poll,
// inactivity, total.
struct Limits {
    int ackTimeout = 2000;
    int transferPoll = 10;
    int burnPoll = 20;
    int inactivity = 20000;
    int total = 120000;
};
// Short limits for the cases that must time out.
constexpr Limits kShort{300, 10, 20, 600, 120000};

struct Progress {
    int phase;
    int percent;
};

// The callback's reports, from the worker thread.
class ProgressLog {
public:
    // Static so it fits the plain callback signature. user is the ProgressLog, and the first
    // argument is ignored. The mutex guards against the worker appending while the test reads.
    static void thunk(int, int phase, int percent, void* user)
    {
        auto* self = static_cast<ProgressLog*>(user);
        const std::lock_guard<std::mutex> lock(self->m_mutex);
        self->m_reports.push_back({phase, percent});
    }
    void clear()
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_reports.clear();
    }
    std::vector<Progress> reports() const
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        // Returns a copy taken under the lock, so the caller reads it without holding the mutex.
        return m_reports;
    }

private:
    mutable std::mutex m_mutex;
    std::vector<Progress> m_reports;
};

class FpgaUpdaterTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A leased subnet gives the fake modules their own loopback addresses.
        m_subnet = SubnetLease::acquire();
        ASSERT_TRUE(m_subnet);
    }

    // Modules are numbered from 1 in script order, which fixes their addresses.
    void addModules(const std::vector<MxpdScript>& scripts)
    {
        for (std::size_t i = 0; i < scripts.size(); ++i) {
            m_modules.push_back(
                std::make_unique<FakeMxpdModule>(m_subnet->prefix(), static_cast<int>(i) + 1, scripts[i]));
            ASSERT_TRUE(m_modules.back()->valid()) << m_modules.back()->errorText();
        }
    }
    QVector<QHostAddress> moduleAddresses() const
    {
        QVector<QHostAddress> addresses;
        for (const auto& m : m_modules) addresses.append(QHostAddress(QString::fromStdString(m->address())));
        return addresses;
    }

    // Starts the update on a worker thread that owns the updater (and so its socket).
    void start(const std::vector<std::uint8_t>& image, Limits limits, QVector<QHostAddress> targets,
               std::size_t size = 0)
    {
        // image is captured by reference and must outlive finish(); limits, targets and size are
        // copied.
        m_worker = std::thread([this, &image, limits, targets, size] {
            FpgaUpdater updater;
            bool emitted = false;
            // A first emission sets emitted to true. A later emission with false turns it back to
            // false, so the check also fails on repeated failure signals.
            QObject::connect(&updater, &FpgaUpdater::finished, [&](bool ok) { emitted = ok || !emitted; });
            updater.setTargets(targets.constData(), targets.size(), kavri::maint::kUdpPort);
            // A nonzero size overrides the image's length, which tests the size limit without
            // allocating that much.
            updater.setImage(image.data(), static_cast<unsigned>(size ? size : image.size()));
            updater.setProgressCallback(&ProgressLog::thunk, &m_progress);
            // Result and emission flag are written on the worker and read only after finish()
            // joins it.
            m_result = updater.runBlocking(limits.ackTimeout, limits.transferPoll, limits.burnPoll, limits.inactivity,
                                           limits.total);
            m_emitted = emitted;
        });
    }
    bool finish()
    {
        m_worker.join();
        EXPECT_TRUE(m_emitted) << "finished was not emitted";
        return m_result;
    }
    bool run(const std::vector<std::uint8_t>& image, Limits limits = {})
    {
        start(image, limits, moduleAddresses());
        return finish();
    }
    // How often block `block` (not INIT, not the end packet) reached module i.
    int timesSeen(std::size_t i, std::uint16_t block, bool endPacket = false) const
    {
        int n = 0;
        for (const MxpdSeen& s : m_modules[i]->seen())
            n += s.block == block && (s.size == kavri::maint::EOD) == endPacket;
        return n;
    }

    std::unique_ptr<SubnetLease> m_subnet;
    std::vector<std::unique_ptr<FakeMxpdModule>> m_modules;
    ProgressLog m_progress;
    std::thread m_worker;
    bool m_result = false;
    bool m_emitted = false;
};

TEST_F(FpgaUpdaterTest, EveryModuleReceivesTheImageInBlocksAndBurnsIt)
{
    // The sizes cover one byte, a partial last block, an exact multiple of 1024 and many blocks.
    for (const std::size_t size : {std::size_t{1}, std::size_t{3000}, std::size_t{3 * 1024}, std::size_t{20000}}) {
        SCOPED_TRACE(size);
        m_modules.clear();
        m_progress.clear();
        addModules({{}, {}});
        const std::vector<std::uint8_t> image = rawFpgaImage(size, static_cast<std::uint32_t>(size));
        ASSERT_TRUE(run(image));

        // Rounds up: 1 gives 1 block, 3000 and 3072 give 3, and 20000 gives 20.
        const auto blocks = static_cast<std::uint16_t>((size + 1023) / 1024);
        for (std::size_t i = 0; i < m_modules.size(); ++i) {
            const std::vector<MxpdSeen> seen = m_modules[i]->seen();
            // Each module sees INIT, every data block and one end packet.
            ASSERT_EQ(seen.size(), blocks + 2u);
            EXPECT_EQ(seen.front().block, 0);
            EXPECT_EQ(seen.front().size, kavri::maint::EOD);
            // INIT carries the total image size in info, and its length is the header alone.
            EXPECT_EQ(seen.front().info, size);
            EXPECT_EQ(seen.front().length, kavri::maint::FRMHEADERLEN);
            for (std::uint16_t b = 1; b <= blocks; ++b) {
                // The last block holds the remainder; 3000 bytes go as 1024, 1024 and 952.
                const std::size_t expected = std::min<std::size_t>(1024, size - (b - 1) * 1024u);
                EXPECT_EQ(seen[b].block, b);
                EXPECT_EQ(seen[b].size, expected);
                EXPECT_EQ(seen[b].length, kavri::maint::FRMHEADERLEN + expected);
            }
            // The end packet is numbered one past the last data block.
            EXPECT_EQ(seen.back().block, blocks + 1);
            EXPECT_EQ(seen.back().size, kavri::maint::EOD);
            EXPECT_TRUE(m_modules[i]->image() == image);
            EXPECT_TRUE(m_modules[i]->burnDone());
        }
        const std::vector<Progress> reports = m_progress.reports();
        std::vector<int> transfer;
        int lastBurn = -1;
        for (const Progress& p : reports) {
            if (p.phase == 0) transfer.push_back(p.percent);
            if (p.phase == 1) {
                EXPECT_GE(p.percent, lastBurn);
                lastBurn = p.percent;
            }
        }
        // There is one transfer report per block, rising to 100.
        ASSERT_EQ(transfer.size(), blocks);
        EXPECT_TRUE(std::is_sorted(transfer.begin(), transfer.end()));
        EXPECT_EQ(transfer.back(), 100);
        EXPECT_EQ(lastBurn, 100);
        ASSERT_FALSE(reports.empty());
        EXPECT_EQ(reports.back().phase, 3);
        EXPECT_EQ(reports.back().percent, 100);
    }
}

TEST_F(FpgaUpdaterTest, AcknowledgementsAndBurnReportsDecideTheOutcome)
{
    MxpdScript dropThird;
    // Answers are counted from 1, and INIT's answer is the first.
    dropThird.dropAnswer = 3;  // INIT and block 1 answered, block 2 not
    MxpdScript olderToTwo;
    olderToTwo.olderAnswerTo = 2;
    const auto badAnswerToTwo = [](BadAnswer bad) {
        MxpdScript script;
        script.badAnswerTo = 2;
        script.badAnswer = bad;
        return script;
    };
    MxpdScript silent;
    silent.silent = true;
    MxpdScript otherPort;
    otherPort.fromOtherPort = true;
    MxpdScript loseTwo;
    loseTwo.dropBlockAlways = 2;
    MxpdScript failing;
    failing.failureCode = 5;

    struct Case {
        const char* name;
        MxpdScript first;
        bool result;
        std::uint16_t block;  // how often this data block reached both modules
        int blockTimes;
        int inits;  // INIT packets each module saw
    };
    // In the passing cases block 2 reaches both modules twice, so one lost or rejected answer
    // resends the block to all modules. A module that never answers INIT gets three INITs and no
    // data. A block lost every time is sent three times. A failure code in the final report fails
    // the update after block 3 went once.
    const std::vector<Case> cases = {
        {"a dropped answer sends the block again to all", dropThird, true, 2, 2, 1},
        {"an older acknowledgement is ignored", olderToTwo, true, 2, 2, 1},
        {"a short answer is ignored", badAnswerToTwo(BadAnswer::Short), true, 2, 2, 1},
        {"an answer of another opcode is ignored", badAnswerToTwo(BadAnswer::OtherOpcode), true, 2, 2, 1},
        {"an answer from another sender is ignored", badAnswerToTwo(BadAnswer::OtherSender), true, 2, 2, 1},
        {"no INIT answer: three INITs", silent, false, 1, 0, 3},
        {"answers from another port count for nothing", otherPort, false, 1, 0, 3},
        {"a block lost three times", loseTwo, false, 2, 3, 1},
        {"a final packet with a failure code", failing, false, 3, 1, 1},
    };
    const std::vector<std::uint8_t> image = rawFpgaImage(3 * 1024 + 7);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_modules.clear();
        addModules({c.first, {}});
        // Short limits make the failing cases time out quickly.
        EXPECT_EQ(run(image, kShort), c.result);
        for (std::size_t i = 0; i < m_modules.size(); ++i) {
            EXPECT_EQ(timesSeen(i, c.block), c.blockTimes) << "module " << i + 1;
            EXPECT_EQ(timesSeen(i, 0, true), c.inits) << "module " << i + 1;
        }
        if (c.result) {
            for (const auto& m : m_modules) EXPECT_TRUE(m->image() == image);
        }
    }
}

TEST_F(FpgaUpdaterTest, TheBurnShowsTheSlowestModule)
{
    MxpdScript at80;
    at80.holdAfterProgress = 80;
    MxpdScript at30;
    at30.holdAfterProgress = 30;
    // One module holds at 80 and the other at 30; the burn progress must settle at 30, the lower
    // one.
    addModules({at80, at30});
    const std::vector<std::uint8_t> image = rawFpgaImage(5000);
    start(image, {}, moduleAddresses());
    const auto lastBurn = [this] {
        const std::vector<Progress> reports = m_progress.reports();
        return reports.empty() || reports.back().phase != 1 ? -1 : reports.back().percent;
    };
    // Waits up to 30 seconds for both modules to hold and the last burn report to read 30.
    const bool held = waitFor([&] { return m_modules[0]->holding() && m_modules[1]->holding() && lastBurn() == 30; },
                              std::chrono::seconds(30));
    // Releasing before the checks lets the worker finish even when the wait failed.
    for (const auto& m : m_modules) m->release();
    EXPECT_TRUE(held) << "last burn report " << lastBurn();
    EXPECT_TRUE(finish());
}

// A module that keeps reporting does not keep a silent one alive, nor do packets from another
// port: each module's own silence ends the burn after the inactivity limit.
TEST_F(FpgaUpdaterTest, EachModuleMustKeepReportingItself)
{
    MxpdScript quietAfterTen;
    quietAfterTen.silentAfterProgress = 10;
    MxpdScript reporting;
    reporting.holdAfterProgress = 20;
    reporting.repeatWhileHolding = true;
    MxpdScript otherPort = reporting;
    otherPort.burnFromOtherPort = true;
    struct Case {
        const char* name;
        std::vector<MxpdScript> scripts;
    };
    const std::vector<Case> cases = {
        {"silent beside a reporting module", {quietAfterTen, reporting}},
        {"reporting from another port", {otherPort}},
    };
    const std::vector<std::uint8_t> image = rawFpgaImage(4000);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_modules.clear();
        addModules(c.scripts);
        const QtMessageCapture capture;
        EXPECT_FALSE(run(image, kShort));
        EXPECT_TRUE(capture.contains(QtWarningMsg, "[FPGA] Inactivity Timeout during Burn Phase."));
    }
}

TEST_F(FpgaUpdaterTest, NothingIsSentWithoutSomethingToSendOrSomewhereAllowed)
{
    addModules({{}});
    const std::vector<std::uint8_t> image = rawFpgaImage(100);
    const std::vector<std::uint8_t> none;
    struct Case {
        const char* name;
        const std::vector<std::uint8_t>& image;
        QVector<QHostAddress> targets;
        std::size_t size;
    };
    // Nothing may be sent with no target, an empty image, any target off loopback (even beside a
    // valid one) or a size over the transfer limit.
    const std::vector<Case> cases = {
        {"no target", image, {}, 0},
        {"empty image", none, moduleAddresses(), 0},
        {"a target off loopback", image, {moduleAddresses()[0], QHostAddress(QStringLiteral("192.168.7.1"))}, 0},
        {"beyond the largest transfer", image, moduleAddresses(), kavri::maint::kTransferMaxBytes + 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        start(c.image, kShort, c.targets, c.size);
        EXPECT_FALSE(finish());
        // The same module serves every case, so its count stays zero across all of them.
        EXPECT_EQ(m_modules[0]->datagramCount(), 0u);
    }
}

TEST(FpgaImageAuthentication, OnlyASoundTrailerOfThisProductPasses)
{
    const std::vector<std::uint8_t> signedImage = signFpgaImage(rawFpgaImage(2000));
    std::vector<std::uint8_t> flipped = signedImage;
    flipped[100] ^= 0x10;
    ImageSignature foreign;
    foreign.project = "other_top";
    ImageSignature anyRevision;
    anyRevision.major = 7;
    struct Case {
        const char* name;
        std::vector<std::uint8_t> image;
        bool ok;
    };
    const std::vector<Case> cases = {
        {"valid", signedImage, true},
        {"any board revision", signFpgaImage(rawFpgaImage(10), anyRevision), true},
        {"trailer only", signFpgaImage({}), true},
        {"33 bytes", std::vector<std::uint8_t>(signedImage.end() - 33, signedImage.end()), false},
        {"unsigned", rawFpgaImage(2000), false},
        {"a flipped byte", flipped, false},
        {"wrong project", signFpgaImage(rawFpgaImage(10), foreign), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray bytes(reinterpret_cast<const char*>(c.image.data()), static_cast<int>(c.image.size()));
        EXPECT_EQ(authenticateFpgaImage(bytes), c.ok);
        const QByteArray bare = removeSignature(bytes);
        // removeSignature drops the last 34 bytes whether or not they are a valid trailer. A
        // 2034-byte signed image gives 2000 bytes back, an unsigned 2000-byte one gives 1966, and
        // anything shorter than 34 gives an empty array.
        EXPECT_EQ(bare, bytes.left(std::max(0, bytes.size() - 34)));
    }
}

}  // namespace
