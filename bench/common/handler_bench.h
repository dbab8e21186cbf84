// The GUI's EventHandler connected to a fake host that stores into channel records under a
// temporary root, and the main of a benchmark measured against it.
#pragma once

// Before any Qt header: Qt's "emit" macro would rewrite a member of the reply grammar.
#include "testsupport/channel_records.h"
#include "testsupport/fake_host.h"
#include "testsupport/scoped_env.h"
#include "testsupport/scpi_client.h"
#include "testsupport/temp_root.h"

#include "gui_common/handlerscpi.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>

#include <cstdio>
#include <memory>

namespace bench {

class HandlerSetup {
public:
    HandlerSetup()
    {
        if (!m_records || !m_host.listening()) return;
        m_handler.InitChannels();
    }

    bool ready() const { return m_handler.scpiClient != nullptr; }
    kavri::testsupport::FakeHost& host() { return m_host; }
    EventHandler& handler() { return m_handler; }

private:
    kavri::testsupport::TempRoot m_root;
    std::unique_ptr<kavri::testsupport::ChannelRecords> m_records = kavri::testsupport::ChannelRecords::create(1);
    kavri::testsupport::FakeHost m_host{m_records.get()};
    kavri::testsupport::ScopedEnv m_subnet{"KAVRI_MODULE_SUBNET", m_host.subnet()};
    EventHandler m_handler;
};

// Runs the registered benchmarks with a Setup (a HandlerSetup) made after the application and
// published in `current` while they run; 1 when the fake host or its records did not start.
template <class Setup>
int runWithHandler(int argc, char** argv, Setup*& current)
{
    QCoreApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    Setup setup;
    if (!setup.ready()) {
        std::fprintf(stderr, "the fake host or its channel records did not start: %s\n",
                     setup.host().errorText().c_str());
        return 1;
    }
    current = &setup;
    benchmark::RunSpecifiedBenchmarks();
    current = nullptr;
    return 0;
}

}  // namespace bench
