// A test with an EventHandler connected to the fake host on a leased 127.k, over real channel
// records in a temporary KAVRI_ROOT that the fake host stores accepted settings into.
#pragma once

#include "gui_common/handlerscpi.h"
#include "gui_common/scpi_client.h"
#include "testsupport/channel_records.h"
#include "testsupport/fake_host.h"
#include "testsupport/qt_test.h"
#include "testsupport/temp_root.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

class ConnectedHandlerTest : public ::testing::Test {
protected:
    explicit ConnectedHandlerTest(uint32_t channels) : m_records(kavri::testsupport::ChannelRecords::create(channels))
    {}

    void SetUp() override
    {
        ASSERT_NE(m_records, nullptr);
        ASSERT_TRUE(m_host.listening()) << m_host.errorText();
        m_handler.InitChannels();
        ASSERT_NE(m_handler.scpiClient, nullptr);
        ASSERT_NE(m_handler.channelConfigs, nullptr);
        ASSERT_TRUE(kavri::testsupport::waitFor([&] { return m_handler.scpiClient->isConnected(); }));
    }

    // Messages the host received since `from`.
    std::vector<std::string> sentSince(size_t from) const
    {
        std::vector<std::string> messages;
        const std::vector<kavri::testsupport::FakeHost::Received> journal = m_host.journal();
        for (size_t i = from; i < journal.size(); ++i) messages.push_back(journal[i].message);
        return messages;
    }

    kavri::testsupport::TempRoot m_root;
    std::unique_ptr<kavri::testsupport::ChannelRecords> m_records;
    kavri::testsupport::FakeHost m_host{m_records.get()};
    kavri::testsupport::ScopedEnv m_subnet{"KAVRI_MODULE_SUBNET", m_host.subnet()};
    EventHandler m_handler;
};
