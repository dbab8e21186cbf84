// A module's liveness as the host's clients see it: sdk_test_host in front of scripted modules on
// a leased 127.k. A module that answers, an error included, stays reachable; one whose reply
// stops halfway or that takes no bytes costs one request its bound and is then refused at once.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <sstream>
#include <string>

#include "fake_modules_host.h"
#include "testsupport/sim_net_links.h"

namespace {

using namespace kavri::testsupport;
using namespace std::chrono_literals;

constexpr char kRefused[] = "-ERR Module not answering";

class ModuleLiveness : public FakeModulesHost {
protected:
    // Module 1, made ready by `prepare` before the host starts, the host with its link to it,
    // and a client.
    void startWith(const std::function<void(FakeModule&)>& prepare)
    {
        ASSERT_TRUE(writeSimNetLink(host.root(), {"usb0", "1-1.1:1.0", "rndis_host", host.subnet().address(7, 2)}));
        modules.push_back(std::make_unique<FakeModule>(host.subnet(), 1));
        prepare(*modules.back());
        ASSERT_TRUE(modules.back()->start());
        host.modules(1).moduleWait(60);
        ASSERT_TRUE(host.start()) << host.errorText();
        ASSERT_TRUE(host.connect(client)) << client.errorText();
    }
    // Messages module 1 received that begin with `text`.
    size_t heard(const std::string& text)
    {
        const std::vector<std::string> received = module(1).received();
        return static_cast<size_t>(std::count_if(received.begin(), received.end(), [&](const std::string& bytes) {
            return bytes.compare(0, text.size(), text) == 0;
        }));
    }
    size_t linesHolding(const std::string& text)
    {
        std::istringstream log(host.root().syslogText());
        size_t count = 0;
        for (std::string line; std::getline(log, line);) count += line.find(text) != std::string::npos ? 1 : 0;
        return count;
    }
};

TEST_F(ModuleLiveness, ModuleThatAnswersItsTemperatureWithAnErrorStaysReachableAndTheSelfTestShowsIt)
{
    host.environment("KAVRI_TEST_TEMP_PERIOD_MS=100");
    startWith([](FakeModule& m) {
        m.answer(":SYST:TEMP?", "-ERR -200, \"Execution error\"\r\n")
            .answer(":FREQ?", "1000000000;+OK\r\n")
            .answer(":SYST:ERR?", "0,\"No error\";+OK\r\n");
    });
    ASSERT_TRUE(pollUntil([&] { return heard(":SYST:TEMP?") >= 4; }, 60s));

    EXPECT_EQ(ask(":FREQ?"), "1000000000;+OK");
    EXPECT_EQ(ask(":SYST:ERR?"), "0,\"No error\";+OK");
    // Its link is up, its temperature missing.
    EXPECT_EQ(ask("*TST?"), "CBIT,MODULES test,Fail,12;1 Failures;+OK");
    EXPECT_EQ(linesHolding("Failed to get temperature: -ERR -200"), 1u);
    EXPECT_EQ(records().number(1, LDT_CHAN_STAT), 1);

    // It gives its temperature again: the self-test passes once a poll has seen it.
    module(1).answer(":SYST:TEMP?", "41.0;+OK\r\n");
    ASSERT_TRUE(pollUntil([&] { return logged("Module 1: temperature answered again"); }, 60s));
    ASSERT_TRUE(pollUntil([&] { return ask("*TST?") == "0 Failures;+OK"; }, 60s));
}

TEST_F(ModuleLiveness, ModuleThatAnswersItsSelfTestWithAnErrorAtStartUpIsLive)
{
    startWith([](FakeModule& m) {
        m.answer("*TST?", "-ERR -330, \"Self-test failed\"\r\n").answer(":FREQ?", "1000000000;+OK\r\n");
    });
    EXPECT_TRUE(logged("module 1 live: 1"));
    EXPECT_TRUE(logged("Module 1 answers its self-test with an error: -ERR -330, \"Self-test failed\""));
    EXPECT_EQ(heard("*TST?"), 1u);
    EXPECT_EQ(ask(":FREQ?"), "1000000000;+OK");
}

TEST_F(ModuleLiveness, ModuleWhoseReplyStopsOrThatReadsNothingIsRefusedAtOnceAfterOneRequest)
{
    // Only the requests below find a module gone: no poll asks it meanwhile.
    host.environment("KAVRI_TEST_MODULE_RECEIVE_MS=1000").environment("KAVRI_TEST_DOWN_POLL_MS=3600000");
    start(2);
    const struct {
        int module;
        const char* name;
        std::function<void(FakeModule&)> fail;
        const char* first;
    } cases[] = {
        {1, "part of a reply, then nothing", [](FakeModule& m) { m.answer(":FREQ?", "1000000000;+O"); },
         "-ERR Error while receiving server's msg"},
        {2, "takes no bytes", [](FakeModule& m) { m.behaviour(FakeModule::Behaviour::NeverRead); },
         "-ERR Receive timeout"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(ask(":INST " + std::to_string(c.module)), "+OK");
        c.fail(module(c.module));
        EXPECT_EQ(ask(":FREQ?"), c.first);
        const size_t contacted = module(c.module).connections();
        EXPECT_EQ(ask(":FREQ?"), kRefused);
        EXPECT_EQ(ask(":SYST:ERR?"), kRefused);
        EXPECT_EQ(module(c.module).connections(), contacted);
        EXPECT_EQ(records().number(static_cast<uint32_t>(c.module), LDT_CHAN_STAT), 0);
    }
}

}  // namespace
