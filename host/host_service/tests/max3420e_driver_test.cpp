// The USB device controller driver against the simulated chip on the simulated board: in this
// process (the test plays the host on the chip's bus side) and through the chip's host socket
// with SimUsbHost while a service loop answers the chip's interrupts.
#include "max3420e.h"
#include "sim_spi1.h"

#include "sim_board/board_state.h"
#include "sim_board/max3420e_model.h"
#include "testsupport/scoped_env.h"
#include "testsupport/sim_usb_host.h"
#include "testsupport/temp_root.h"

#include <gtest/gtest.h>

#include <linux/spi/spidev.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace max3420e;
using kavri::sim_board::BoardProfile;
using kavri::sim_board::ControlAnswer;
using kavri::sim_board::Max3420eModel;
using kavri::sim_board::RegisterAccess;
using kavri::sim_board::SetupPacket;
using kavri::sim_board::usbSetupPacket;
using kavri::testsupport::ScopedEnv;
using kavri::testsupport::SimUsbHost;
using kavri::testsupport::TempRoot;
using kavri::testsupport::UsbReply;
using Bytes = std::vector<uint8_t>;

// Default IDs that start() passes to initialize_MAX; the descriptor tests expect them low byte
// first at offsets 8 to 11 of the device descriptor.
constexpr uint16_t kVendor = 0x1E6B;
constexpr uint16_t kProduct = 0x9163;

// Register numbers as the chip sees them.
constexpr uint8_t number(uint8_t reg)
{
    return reg >> 3;
}

// Records the shape of every SPI message the driver sends, and can refuse the port's open.
struct MessageShape {
    // Count of spi_ioc_transfer entries in one message.
    size_t segments = 0;
    // Each flag starts true and is ANDed over every segment, so a single segment that differs
    // turns it false for the whole message.
    bool oneBytePieces = true;
    bool oneFrame = true;
    bool clock = true;
    bool wordSize = true;
};

// Forwards every call to the simulated SPI port from makeSimSpi1Io. Before forwarding a message
// ioctl, it appends that message's shape to a vector shared with the test, so the test can still
// read the shapes after useSpiIo has taken ownership of the wrapper.
class RecordingSpiIo final : public SpiIo {
public:
    RecordingSpiIo(std::shared_ptr<std::vector<MessageShape>> shapes, bool refuseOpen)
        : m_io(makeSimSpi1Io()), m_shapes(std::move(shapes)), m_refuseOpen(refuseOpen)
    {}

    int open(const char* path, int flags) override
    {
        if (m_refuseOpen) {
            errno = ENOENT;
            return -1;
        }
        return m_io->open(path, flags);
    }
    int close(int fd) override { return m_io->close(fd); }
    int ioctl(int fd, unsigned long request, void* argument) override
    {
        // Only SPI_IOC_MESSAGE requests are matched (spidev magic, number 0, write direction). The
        // mode and speed settings use other request numbers and are forwarded without being
        // recorded.
        if (_IOC_TYPE(request) == SPI_IOC_MAGIC && _IOC_NR(request) == 0 && _IOC_DIR(request) == _IOC_WRITE) {
            MessageShape shape;
            // The size field of the request is the byte size of the whole transfer array, so
            // dividing by one entry gives the segment count; a two-segment message encodes 2 *
            // sizeof(spi_ioc_transfer).
            shape.segments = _IOC_SIZE(request) / sizeof(spi_ioc_transfer);
            const auto* segments = static_cast<const spi_ioc_transfer*>(argument);
            for (size_t i = 0; i < shape.segments; ++i) {
                shape.oneBytePieces = shape.oneBytePieces && segments[i].len == 1;
                shape.oneFrame = shape.oneFrame && segments[i].cs_change == 0;
                shape.clock = shape.clock && segments[i].speed_hz == kSpiClockHz;
                shape.wordSize = shape.wordSize && segments[i].bits_per_word == 8;
            }
            m_shapes->push_back(shape);
        }
        // Every request is forwarded whether or not it was recorded, so the driver gets the
        // simulated chip's real result.
        return m_io->ioctl(fd, request, argument);
    }

private:
    std::unique_ptr<SpiIo> m_io;
    std::shared_ptr<std::vector<MessageShape>> m_shapes;
    bool m_refuseOpen;
};

template <typename Container>
std::string text(const Container& bytes)
{
    // Lowercase two-digit hex with single spaces and no leading space: {0x12, 0x01} gives "12 01",
    // and an empty container gives "". The buffer of four holds " xx" and the terminator.
    std::string out;
    char byte[4];
    for (const uint8_t value : bytes) {
        std::snprintf(byte, sizeof byte, out.empty() ? "%02x" : " %02x", value);
        out += byte;
    }
    return out;
}

// The part of the service pass that answers control requests.
void serviceSetup(int selector)
{
    if (!max3420_int_pending(selector)) return;
    if (rreg(rEPIRQ) & bmSUDAVIRQ) {
        wreg(rEPIRQ, bmSUDAVIRQ);
        do_SETUP();
    }
}

class Max3420eTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Each test needs a valid temporary root and the Portable board profile before the driver
        // starts. The initialisation test rewrites the profile for each case.
        ASSERT_TRUE(m_root.valid());
        ASSERT_TRUE(kavri::sim_board::writeBoardProfile(BoardProfile::Portable));
    }

    void TearDown() override
    {
        // Closes the port only if it is open, so tests that closed it themselves or never opened
        // it do not cause a close error. Passing nullptr drops any recording wrapper a test
        // installed.
        if (SpiPortReady()) SpiClosePort(0);
        useSpiIo(nullptr);
    }

    void start(int selector = 0, uint16_t vid = kVendor, uint16_t pid = kProduct)
    {
        // Releases the fixture's reference to the previous chip model before initialisation, then
        // takes the model that exists after initialize_MAX has succeeded.
        m_chip.reset();
        ASSERT_TRUE(initialize_MAX(selector, vid, pid));
        m_chip = kavri::sim_board::usbController();
        ASSERT_TRUE(m_chip);
    }

    ControlAnswer control(const SetupPacket& setup, int selector = 0)
    {
        // Queues the setup packet on the chip, runs one service pass on this thread, and reads
        // what the chip sent back. When nothing was recorded, a default-constructed ControlAnswer
        // is returned.
        m_chip->setup(setup);
        serviceSetup(selector);
        return m_chip->controlAnswer().value_or(ControlAnswer{});
    }

    // "stall", "ack", or "data <bytes>".
    std::string answer(const SetupPacket& setup)
    {
        // Turns the answer into text so that expectations compare as strings; any kind other than
        // the three handled ones reads "silent".
        const ControlAnswer got = control(setup);
        switch (got.kind) {
        case ControlAnswer::Stall:
            return "stall";
        case ControlAnswer::Ack:
            return "ack";
        case ControlAnswer::Data:
            return "data " + text(got.data);
        default:
            return "silent";
        }
    }

    // The values written to a register, in order.
    std::vector<uint8_t> writesTo(uint8_t reg)
    {
        // Concatenates the bytes of every write to the register since the chip was created or its
        // log was last cleared. A multi-byte write contributes all of its bytes.
        std::vector<uint8_t> values;
        for (const RegisterAccess& access : m_chip->accesses())
            if (access.write && access.reg == number(reg))
                values.insert(values.end(), access.bytes.begin(), access.bytes.end());
        return values;
    }

    TempRoot m_root;
    std::shared_ptr<Max3420eModel> m_chip;
};

// ---- descriptors ----

TEST_F(Max3420eTest, DescriptorsAreAnsweredByteForByteUpToTheLengthAsked)
{
    // Each case sends GET_DESCRIPTOR with the descriptor type in the high byte of wValue and the
    // index in the low byte. The answer is cut to wLength: length 8 returns only the first 8 bytes
    // of the device descriptor, while 255 returns the whole of it. Unknown string indexes and
    // unknown types are stalled.
    start();
    const std::string device = "12 01 10 01 00 00 00 40 6b 1e 63 91 34 12 01 02 03 01";
    const std::string configuration =
        "09 02 29 00 01 01 04 e0 01 09 04 00 00 02 03 00 00 00 09 21 10 01 00 01 22 25 00 "
        "07 05 01 03 40 00 0a 07 05 83 03 40 00 0a";
    const std::string report = "05 ff 09 ff a1 01 05 ff 19 e0 29 e7 15 00 25 ff 75 08 95 40 91 02 19 00 29 ff 15 00 "
                               "25 ff 75 08 95 40 81 00 c0";
    struct Case {
        uint8_t type;
        uint8_t index;
        uint16_t length;
        std::string expected;
    };
    const Case cases[] = {
        {0x01, 0, 8, "data 12 01 10 01 00 00 00 40"},
        {0x01, 0, 18, "data " + device},
        {0x01, 0, 255, "data " + device},
        {0x02, 0, 9, "data 09 02 29 00 01 01 04 e0 01"},
        {0x02, 0, 41, "data " + configuration},
        {0x02, 0, 255, "data " + configuration},
        {0x21, 0, 255, "data 09 21 10 01 00 01 22 25 00"},
        {0x22, 0, 255, "data " + report},
        {0x03, 0, 255, "data 04 03 09 04"},
        {0x03, 1, 255, "data 0c 03 4f 00 72 00 76 00 61 00 6b 00"},
        {0x03, 3, 255, "data 14 03 53 00 4e 00 20 00 20 00 33 00 34 00 32 00 30 00 45 00"},
        {0x03, 0, 2, "data 04 03"},
        {0x03, 5, 255, "stall"},
        {0x03, 0xEE, 255, "stall"},
        {0x04, 0, 255, "stall"},
        {0x07, 0, 255, "stall"},
        {0x00, 0, 255, "stall"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "type " << int(c.type) << " index " << int(c.index) << " length "
                                        << c.length);
        // For example, type 0x03 with index 1 gives wValue 0x0301.
        EXPECT_EQ(answer(usbSetupPacket(0x80, 6, static_cast<uint16_t>(c.type << 8 | c.index), 0, c.length)),
                  c.expected);
    }
    // The longer strings: their whole length, the text in UTF-16.
    for (uint8_t index : {2, 4}) {
        const ControlAnswer got = control(usbSetupPacket(0x80, 6, static_cast<uint16_t>(0x0300 | index), 0, 255));
        ASSERT_EQ(got.kind, ControlAnswer::Data);
        ASSERT_EQ(got.data.size(), index == 2 ? 38u : 52u);
        std::string ascii;
        for (size_t i = 2; i < got.data.size(); i += 2) ascii += static_cast<char>(got.data[i]);
        EXPECT_EQ(ascii, index == 2 ? "         Enum Code" : "MAX3420E/3421E Test Board");
    }
}

TEST_F(Max3420eTest, DeviceDescriptorCarriesTheIdsGivenLowByteFirst)
{
    struct Case {
        uint16_t vid;
        uint16_t pid;
        std::string ids;
    };
    const Case cases[] = {{0x1234, 0xABCD, "34 12 cd ab"}, {0, 0, "00 00 00 00"}, {0x6B1E, 0x6391, "1e 6b 91 63"}};
    // Each case initialises again with other IDs, so the port is closed at the end of every pass.
    // For example, vid 0x1234 and pid 0xABCD appear as "34 12 cd ab".
    for (const Case& c : cases) {
        start(0, c.vid, c.pid);
        const ControlAnswer got = control(usbSetupPacket(0x80, 6, 0x0100, 0, 18));
        ASSERT_EQ(got.data.size(), 18u);
        EXPECT_EQ(text(Bytes(got.data.begin() + 8, got.data.begin() + 12)), c.ids);
        ASSERT_EQ(SpiClosePort(0), 0);
    }
}

// ---- status and features ----

TEST_F(Max3420eTest, DeviceStatusFollowsRemoteWakeupAndInterfaceStatusIsZero)
{
    // The first status byte reads 01 before any feature is set. SET_FEATURE (request 3) with value
    // 1 adds bit 1, giving 03, and RWU_enabled then holds 2. CLEAR_FEATURE (request 1) returns
    // both to their earlier values. Interface status reads zero for index 0 and for index 3 as
    // well.
    start();
    const SetupPacket deviceStatus = usbSetupPacket(0x80, 0, 0, 0, 2);
    EXPECT_EQ(answer(deviceStatus), "data 01 00");
    EXPECT_EQ(answer(usbSetupPacket(0x00, 3, 1, 0, 0)), "ack");
    EXPECT_EQ(answer(deviceStatus), "data 03 00");
    EXPECT_EQ(RWU_enabled, 2);
    EXPECT_EQ(answer(usbSetupPacket(0x00, 1, 1, 0, 0)), "ack");
    EXPECT_EQ(answer(deviceStatus), "data 01 00");
    EXPECT_EQ(RWU_enabled, 0);
    EXPECT_EQ(answer(usbSetupPacket(0x81, 0, 0, 0, 2)), "data 00 00");
    EXPECT_EQ(answer(usbSetupPacket(0x81, 0, 0, 3, 2)), "data 00 00");
}

TEST_F(Max3420eTest, EndpointHaltOfEp3InIsKeptAndClearedWithItsToggle)
{
    // Recipient endpoint (0x02) with index 0x83 names EP3 IN. Setting the halt twice is still
    // acknowledged; it sets STLEP3IN and makes IN polls stall without resetting the data toggle.
    // Clearing it writes CTGEP3IN to CLRTOGS exactly once, zeroes ep3stall and brings IN polls
    // back to NAK.
    start();
    const SetupPacket halt = usbSetupPacket(0x02, 3, 0, 0x83, 0);
    const SetupPacket status = usbSetupPacket(0x82, 0, 0, 0x83, 2);
    EXPECT_EQ(answer(halt), "ack");
    EXPECT_EQ(answer(halt), "ack");
    EXPECT_EQ(answer(status), "data 01 00");
    EXPECT_EQ(m_chip->peek(number(rEPSTALLS)) & bmSTLEP3IN, bmSTLEP3IN);
    EXPECT_EQ(m_chip->inPoll().kind, kavri::sim_board::HandshakeKind::Stall);
    EXPECT_EQ(m_chip->ep3ToggleResets(), 0u);

    EXPECT_EQ(answer(usbSetupPacket(0x02, 1, 0, 0x83, 0)), "ack");
    EXPECT_EQ(answer(status), "data 00 00");
    EXPECT_EQ(ep3stall, 0);
    EXPECT_EQ(m_chip->peek(number(rEPSTALLS)) & bmSTLEP3IN, 0);
    EXPECT_EQ(m_chip->ep3ToggleResets(), 1u);
    EXPECT_EQ(writesTo(rCLRTOGS), Bytes{bmCTGEP3IN});
    EXPECT_EQ(m_chip->inPoll().kind, kavri::sim_board::HandshakeKind::Nak);
}

TEST_F(Max3420eTest, HaltOfEp3InOutlivesStalledControlRequests)
{
    start();
    const SetupPacket status = usbSetupPacket(0x82, 0, 0, 0x83, 2);
    ASSERT_EQ(answer(usbSetupPacket(0x02, 3, 0, 0x83, 0)), "ack");
    // Requests that are answered with a stall, each followed by the endpoint's state as the
    // host reads it and as the chip holds it.
    const SetupPacket stalled[] = {
        usbSetupPacket(0xA1, 1, 0x0100, 0, 64),  // HID GET_REPORT
        usbSetupPacket(0x02, 3, 0, 0x01, 0),     // halt of EP1 OUT
        usbSetupPacket(0x80, 6, 0x0500, 0, 64),  // string index 5
        usbSetupPacket(0x00, 7, 0x0100, 0, 18),  // SET_DESCRIPTOR
    };
    for (const SetupPacket& setup : stalled) {
        SCOPED_TRACE(text(setup));
        EXPECT_EQ(answer(setup), "stall");
        EXPECT_EQ(answer(status), "data 01 00");
        EXPECT_EQ(m_chip->peek(number(rEPSTALLS)) & bmSTLEP3IN, bmSTLEP3IN);
        EXPECT_EQ(m_chip->inPoll().kind, kavri::sim_board::HandshakeKind::Stall);
    }
    // Once the host clears it, a stall no longer sets it.
    ASSERT_EQ(answer(usbSetupPacket(0x02, 1, 0, 0x83, 0)), "ack");
    // After the host has cleared the halt, a later stall leaves the halt bit clear and the IN poll
    // at NAK.
    EXPECT_EQ(answer(stalled[0]), "stall");
    EXPECT_EQ(answer(status), "data 00 00");
    EXPECT_EQ(m_chip->peek(number(rEPSTALLS)) & bmSTLEP3IN, 0);
    EXPECT_EQ(m_chip->inPoll().kind, kavri::sim_board::HandshakeKind::Nak);
}

TEST_F(Max3420eTest, EndpointsTheDeviceDoesNotServeAreStalled)
{
    // Only 0x83 is served. SET_FEATURE, CLEAR_FEATURE and GET_STATUS naming any other endpoint,
    // EP0 included, are stalled, and neither ep3stall nor the toggle-clear register is touched.
    start();
    for (uint8_t endpoint : {0x01, 0x81, 0x03, 0x00}) {
        SCOPED_TRACE(testing::Message() << "endpoint " << int(endpoint));
        EXPECT_EQ(answer(usbSetupPacket(0x02, 3, 0, endpoint, 0)), "stall");
        EXPECT_EQ(answer(usbSetupPacket(0x02, 1, 0, endpoint, 0)), "stall");
        EXPECT_EQ(answer(usbSetupPacket(0x82, 0, 0, endpoint, 2)), "stall");
    }
    EXPECT_EQ(ep3stall, 0);
    EXPECT_TRUE(writesTo(rCLRTOGS).empty());
}

// ---- configuration, address, interface ----

TEST_F(Max3420eTest, ConfigurationAddressAndInterfaceRequests)
{
    // The chip holds FNADDR 7 after SET_ADDRESS. The suspend interrupt stays disabled until
    // SET_CONFIGURATION and stays enabled after configuration 0. SET_INTERFACE and GET_INTERFACE
    // are served only for interface 0 with alternate 0.
    start();
    const uint8_t suspendEnable = bmSUSPIE;
    EXPECT_EQ(answer(usbSetupPacket(0x00, 5, 7, 0, 0)), "ack");
    EXPECT_EQ(m_chip->peek(number(rFNADDR)), 7);
    EXPECT_EQ(m_chip->peek(number(rUSBIEN)) & suspendEnable, 0);

    EXPECT_EQ(answer(usbSetupPacket(0x00, 9, 1, 0, 0)), "ack");
    EXPECT_EQ(configval, 1);
    EXPECT_EQ(m_chip->peek(number(rUSBIEN)) & suspendEnable, suspendEnable);
    EXPECT_EQ(answer(usbSetupPacket(0x80, 8, 0, 0, 1)), "data 01");

    EXPECT_EQ(answer(usbSetupPacket(0x00, 9, 0, 0, 0)), "ack");
    EXPECT_EQ(configval, 0);
    EXPECT_EQ(m_chip->peek(number(rUSBIEN)) & suspendEnable, suspendEnable);
    EXPECT_EQ(answer(usbSetupPacket(0x80, 8, 0, 0, 1)), "data 00");

    EXPECT_EQ(answer(usbSetupPacket(0x01, 11, 0, 0, 0)), "ack");
    EXPECT_EQ(answer(usbSetupPacket(0x01, 11, 1, 0, 0)), "stall");
    EXPECT_EQ(answer(usbSetupPacket(0x01, 11, 0, 1, 0)), "stall");
    EXPECT_EQ(answer(usbSetupPacket(0x81, 10, 0, 0, 1)), "data 00");
    EXPECT_EQ(answer(usbSetupPacket(0x81, 10, 0, 1, 1)), "stall");

    // Requests without data are acknowledged by a read of FNADDR with ACKSTAT.
    size_t acknowledgements = 0;
    // Counts the acknowledging reads: SET_ADDRESS, the two SET_CONFIGURATION requests and the one
    // accepted SET_INTERFACE make 4.
    for (const RegisterAccess& access : m_chip->accesses())
        if (!access.write && access.ackstat && access.reg == number(rFNADDR)) ++acknowledgements;
    EXPECT_EQ(acknowledgements, 4u);
}

TEST_F(Max3420eTest, RequestsTheDeviceDoesNotServeAreStalledAndTheNextIsAnswered)
{
    start();
    struct Case {
        const char* what;
        SetupPacket setup;
    };
    const Case cases[] = {
        {"HID GET_REPORT", usbSetupPacket(0xA1, 1, 0x0100, 0, 64)},
        {"HID SET_IDLE", usbSetupPacket(0x21, 10, 0, 0, 0)},
        {"HID SET_REPORT", usbSetupPacket(0x21, 9, 0x0200, 0, 64)},
        {"HID GET_DESCRIPTOR of the class", usbSetupPacket(0xA1, 6, 0x2200, 0, 64)},
        {"vendor in", usbSetupPacket(0xC0, 1, 0, 0, 8)},
        {"vendor out", usbSetupPacket(0x40, 0x55, 0xFFFF, 0xFFFF, 0)},
        {"reserved type", usbSetupPacket(0x60, 0, 0, 0, 0)},
        {"standard 2", usbSetupPacket(0x00, 2, 0, 0, 0)},
        {"standard 4", usbSetupPacket(0x00, 4, 0, 0, 0)},
        {"SET_DESCRIPTOR", usbSetupPacket(0x00, 7, 0x0100, 0, 18)},
        {"SYNCH_FRAME", usbSetupPacket(0x82, 12, 0, 0x83, 2)},
        {"standard 0xff", usbSetupPacket(0x80, 0xFF, 0xFFFF, 0xFFFF, 0xFFFF)},
        {"GET_STATUS of another recipient", usbSetupPacket(0x83, 0, 0, 0, 2)},
        {"feature of an interface", usbSetupPacket(0x01, 3, 0, 0, 0)},
        {"test mode feature", usbSetupPacket(0x00, 3, 2, 0x0400, 0)},
        {"all ones", usbSetupPacket(0xFF, 0xFF, 0xFFFF, 0xFFFF, 0xFFFF)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        m_chip->clearAccesses();
        EXPECT_EQ(answer(c.setup), "stall");
        EXPECT_EQ(writesTo(rEPSTALLS), Bytes{bmSTLSTAT | bmSTLEP0OUT | bmSTLEP0IN});
        EXPECT_EQ(answer(usbSetupPacket(0x80, 0, 0, 0, 2)), "data 01 00");
    }
    EXPECT_EQ(configval, 0);
    EXPECT_EQ(RWU_enabled, 0);
}

// ---- set-up, port, interrupt line ----

TEST_F(Max3420eTest, InitialisationWritesInOrderAndTakesThePinOfTheSelector)
{
    struct Case {
        int selector;
        BoardProfile profile;
        int pin;
        int otherPin;
    };
    // For each selector: the profile to write, the pin the chip's interrupt line must use, and the
    // pin of the other selector.
    const Case cases[] = {{0, BoardProfile::Portable, 15, 27}, {1, BoardProfile::Bench, 27, 15}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "selector " << c.selector);
        ASSERT_TRUE(kavri::sim_board::writeBoardProfile(c.profile));
        auto shapes = std::make_shared<std::vector<MessageShape>>();
        // The wrapper is installed before start, so every access made during initialisation is
        // recorded.
        useSpiIo(std::make_unique<RecordingSpiIo>(shapes, false));
        start(c.selector);

        std::vector<std::pair<uint8_t, uint8_t>> writes;
        for (const RegisterAccess& access : m_chip->accesses())
            if (access.write) writes.emplace_back(static_cast<uint8_t>(access.reg << 3), access.bytes.at(0));
        const std::vector<std::pair<uint8_t, uint8_t>> expected = {
            {rPINCTL, 0x1B}, {rUSBCTL, 0x20}, {rUSBCTL, 0x00}, {rGPIO, 0x00},
            {rUSBCTL, 0x48}, {rEPIEN, 0x26},  {rUSBIEN, 0x88}, {rCPUCTL, 0x01},
        };
        // The order of the writes is checked as well as their values.
        EXPECT_EQ(writes, expected);

        // Every access is one message of one-byte segments in one frame at 80 kHz.
        ASSERT_FALSE(shapes->empty());
        for (const MessageShape& shape : *shapes) {
            // Each initialisation access is a command byte and one data byte, sent as two one-byte
            // segments.
            EXPECT_EQ(shape.segments, 2u);
            EXPECT_TRUE(shape.oneBytePieces && shape.oneFrame && shape.clock && shape.wordSize);
        }
        shapes->clear();
        // The 41-byte configuration descriptor goes out in a single message of 42 one-byte
        // segments, the second to last message of the request.
        ASSERT_EQ(control(usbSetupPacket(0x80, 6, 0x0200, 0, 255), c.selector).data.size(), 41u);
        ASSERT_EQ(shapes->size() >= 3, true);
        EXPECT_EQ(shapes->at(shapes->size() - 2).segments, 42u);  // the command byte and 41 bytes
        for (const MessageShape& shape : *shapes) EXPECT_TRUE(shape.oneBytePieces && shape.oneFrame);

        // The pin is an input; the chip pulls it low while an enabled flag is set. The free IN
        // buffers are flagged but not enabled, so the line of an idle chip is high.
        const std::optional<kavri::sim_board::PinState> pin = kavri::sim_board::loadPin(c.pin);
        ASSERT_TRUE(pin);
        EXPECT_EQ(pin->mode, kavri::sim_board::PinMode::Input);
        // Enabling IN3BAV lowers the line and disabling it releases it. SUDAV enabled with no
        // packet waiting leaves the line idle; a queued setup packet makes only this selector's
        // line pending; writing the flag clears it again.
        EXPECT_NE(m_chip->peek(number(rEPIRQ)) & bmIN3BAVIRQ, 0);
        EXPECT_FALSE(m_chip->interruptAsserted());
        EXPECT_EQ(max3420_int_pending(c.selector), 0);
        wreg(rEPIEN, bmIN3BAVIE);
        EXPECT_TRUE(m_chip->interruptAsserted());
        EXPECT_EQ(max3420_int_pending(c.selector), 1);
        wreg(rEPIEN, 0);
        EXPECT_FALSE(m_chip->interruptAsserted());
        EXPECT_EQ(max3420_int_pending(c.selector), 0);
        wreg(rEPIEN, bmSUDAVIE);
        EXPECT_EQ(max3420_int_pending(c.selector), 0);
        // A raw eight-byte setup packet, given here directly rather than through usbSetupPacket.
        m_chip->setup({0x80, 0, 0, 0, 0, 0, 2, 0});
        EXPECT_EQ(max3420_int_pending(c.selector), 1);
        EXPECT_EQ(max3420_int_pending(1 - c.selector), 0);
        wreg(rEPIRQ, bmSUDAVIRQ);
        EXPECT_EQ(max3420_int_pending(c.selector), 0);
        ASSERT_EQ(SpiClosePort(0), 0);
    }
}

TEST_F(Max3420eTest, ResetWhoseOscillatorNeverComesEndsAtItsBound)
{
    // With this fault the oscillator-ready flag never comes. Initialisation fails after logging
    // its 500 ms bound and never writes CPUCTL, so the interrupt output stays disabled.
    ScopedEnv fail("KAVRI_SIM_FAIL", "usb:oscok");
    m_chip.reset();
    EXPECT_FALSE(initialize_MAX(0, kVendor, kProduct));
    EXPECT_TRUE(m_root.logged("USB controller: oscillator ready (OSCOK) after a reset did not come within 500 ms"));
    m_chip = kavri::sim_board::usbController();
    ASSERT_TRUE(m_chip);
    // The interrupt output stays off, so the service never polls a chip that is not running.
    EXPECT_TRUE(writesTo(rCPUCTL).empty());
    EXPECT_EQ(max3420_int_pending(0), 0);
}

TEST_F(Max3420eTest, PortThatCannotOpenIsLoggedAndEveryTransferFails)
{
    // When the port cannot open, initialisation fails and logs the device path, and every transfer
    // returns -1. rreg gives 0 and readbytes zero-fills the buffer, which was filled with 1 to 8
    // first to show it is overwritten; no ioctl is ever recorded.
    auto shapes = std::make_shared<std::vector<MessageShape>>();
    useSpiIo(std::make_unique<RecordingSpiIo>(shapes, true));
    EXPECT_FALSE(initialize_MAX(0, kVendor, kProduct));
    EXPECT_FALSE(SpiPortReady());
    EXPECT_TRUE(m_root.logged("USB controller: cannot open SPI port /dev/spidev1.0"));
    Bytes read;
    EXPECT_EQ(sendDataBySPI({rUSBIRQ, 0}, read), -1);
    EXPECT_EQ(rreg(rUSBIRQ), 0);
    uint8_t fifo[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    readbytes(rSUDFIFO, 8, fifo);
    EXPECT_EQ(text(Bytes(fifo, fifo + 8)), "00 00 00 00 00 00 00 00");
    EXPECT_TRUE(shapes->empty());
}

TEST_F(Max3420eTest, TransferLengthsAndClosing)
{
    // A transfer must be 1 to 256 bytes long. A length of 0 or more than 256 returns -1 and leaves
    // read empty; a length in range returns 0 and read comes back with the same length. The first
    // byte is set to rGPIO so that each transfer addresses a register.
    start();
    struct Case {
        size_t length;
        int result;
    };
    for (const Case c : {Case{0, -1}, Case{1, 0}, Case{256, 0}, Case{257, -1}, Case{4096, -1}}) {
        SCOPED_TRACE(c.length);
        Bytes write(c.length, 0);
        if (!write.empty()) write[0] = rGPIO;
        Bytes read;
        EXPECT_EQ(sendDataBySPI(write, read), c.result);
        EXPECT_EQ(read.size(), c.result == 0 ? c.length : 0u);
    }
    // The second close returns -1 and logs that the device is not open, and any transfer after the
    // close fails.
    EXPECT_EQ(SpiClosePort(0), 0);
    EXPECT_EQ(SpiClosePort(0), -1);
    EXPECT_TRUE(m_root.logged("Error - Could not close SPI device: not open"));
    Bytes read;
    EXPECT_EQ(sendDataBySPI({rGPIO, 0}, read), -1);
}

// ---- suspend and resume ----

class Max3420eResumeTest : public Max3420eTest {
protected:
    // A configured device on a suspended bus, its lamp bit on and the bus activity flag cleared.
    void suspendBus(bool remoteWakeup)
    {
        // Configures the device, and optionally enables remote wake-up, before suspending the
        // model's bus. The suspend and bus-activity flags are then written to clear them, the lamp
        // bit is set and Suspended is raised. The log is cleared last, so each test sees only what
        // check_for_resume does.
        start();
        ASSERT_EQ(answer(usbSetupPacket(0x00, 9, 1, 0, 0)), "ack");
        if (remoteWakeup) {
            ASSERT_EQ(answer(usbSetupPacket(0x00, 3, 1, 0, 0)), "ack");
        }
        m_chip->suspend();
        wreg(rUSBIRQ, bmSUSPIRQ | bmBUSACTIRQ);
        wreg(rGPIO, bmGPOUT2);
        Suspended = 1;
        m_chip->clearAccesses();
    }
};

TEST_F(Max3420eResumeTest, BusActivityEndsSuspend)
{
    suspendBus(false);
    // With no bus activity the driver stays suspended. With remote wake-up disabled, pressing wake
    // is not acted on either, and USBCTL is never written.
    check_for_resume();
    EXPECT_EQ(Suspended, 1);
    m_chip->pressWake();  // without remote wake-up enabled the input is not looked at
    check_for_resume();
    EXPECT_EQ(Suspended, 1);
    EXPECT_TRUE(writesTo(rUSBCTL).empty());
    // Once the bus resumes, the driver leaves suspend and turns the lamp bit off.
    m_chip->resume();
    check_for_resume();
    EXPECT_EQ(Suspended, 0);
    EXPECT_EQ(m_chip->peek(number(rGPIO)) & bmGPOUT2, 0);
}

TEST_F(Max3420eResumeTest, RemoteWakeupSignalsWhenTheWakeInputIsLow)
{
    suspendBus(true);
    check_for_resume();
    EXPECT_EQ(Suspended, 1);
    m_chip->pressWake();
    check_for_resume();
    EXPECT_EQ(Suspended, 0);
    EXPECT_EQ(m_chip->peek(number(rGPIO)) & bmGPOUT2, 0);
    // Remote wake-up is signalled by setting SIGRWU on top of 0x48 and writing 0x48 again
    // afterwards. USBIRQ gets RWUDN cleared first and BUSACT after it, and no wait reached its
    // bound.
    EXPECT_EQ(writesTo(rUSBCTL), (Bytes{0x48 | bmSIGRWU, 0x48}));
    EXPECT_EQ(writesTo(rUSBIRQ), (Bytes{bmRWUDNIRQ, bmBUSACTIRQ}));
    EXPECT_EQ(m_chip->peek(number(rUSBIRQ)) & bmRWUDNIRQ, 0);
    EXPECT_EQ(m_chip->peek(number(rUSBIRQ)) & bmBUSACTIRQ, bmBUSACTIRQ);
    EXPECT_FALSE(m_root.logged("did not come"));
}

TEST_F(Max3420eResumeTest, RemoteWakeupWaitsEndAtTheirBounds)
{
    struct Case {
        const char* fault;
        bool hostAnswers;
        bool holdWake;
        const char* line;
    };
    // Each case blocks one of the three waits: the RWUDN flag, release of a wake input held low,
    // and bus activity from a host that does not answer. Every wait ends at its logged bound with
    // SIGRWU cleared and Suspended at 0.
    const Case cases[] = {
        {"usb:rwudn", true, false, "remote wake-up done (RWUDN) did not come within 100 ms"},
        {"", true, true, "release of the wake input did not come within 1000 ms"},
        {"", false, false, "bus activity after a remote wake-up did not come within 100 ms"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        ScopedEnv fail("KAVRI_SIM_FAIL", c.fault);
        suspendBus(true);
        m_chip->setAnswersRemoteWakeup(c.hostAnswers);
        if (c.holdWake)
            m_chip->setWakeInput(false);
        else
            m_chip->pressWake();
        check_for_resume();
        EXPECT_TRUE(m_root.logged(std::string("USB controller: ") + c.line));
        EXPECT_EQ(m_chip->peek(number(rUSBCTL)) & bmSIGRWU, 0);
        EXPECT_EQ(Suspended, 0);
        ASSERT_EQ(SpiClosePort(0), 0);
    }
}

// ---- through the host socket ----

class Max3420eSocketTest : public Max3420eTest {
protected:
    void SetUp() override
    {
        Max3420eTest::SetUp();
        // The driver starts before the service thread, which then calls serviceSetup every
        // millisecond until m_stop is set. m_stop is atomic because the test thread writes it
        // while the service thread reads it.
        start();
        m_service = std::thread([this] {
            while (!m_stop) {
                serviceSetup(0);
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        });
    }
    void TearDown() override
    {
        // The thread is joined before the base TearDown closes the port, so no service pass can
        // run on a closed port.
        m_stop = true;
        if (m_service.joinable()) m_service.join();
        Max3420eTest::TearDown();
    }

    std::atomic<bool> m_stop{false};
    std::thread m_service;
};

TEST_F(Max3420eSocketTest, HostEnumeratesTheDevice)
{
    // Through the socket the host resets the bus and enumerates at address 9. It sees the same
    // device bytes as the in-process tests and the driver's CD array as the configuration, and the
    // chip then holds FNADDR 9. Malformed requests sent to the socket are answered with error
    // text.
    SimUsbHost host(kavri::sim_board::usbHostSocketPath());
    ASSERT_TRUE(host.connected());
    ASSERT_TRUE(host.busReset());
    const SimUsbHost::Enumeration found = host.enumerate(9);
    ASSERT_EQ(found.failure, "");
    EXPECT_EQ(text(found.device), "12 01 10 01 00 00 00 40 6b 1e 63 91 34 12 01 02 03 01");
    EXPECT_EQ(found.configuration, Bytes(CD, CD + sizeof CD));
    EXPECT_EQ(m_chip->peek(number(rFNADDR)), 9);

    struct Case {
        SetupPacket setup;
        UsbReply::Kind kind;
        std::string data;
    };
    const Case cases[] = {
        {usbSetupPacket(0x80, 6, 0x0300, 0, 255), UsbReply::Data, "04 03 09 04"},
        {usbSetupPacket(0x80, 6, 0x0305, 0, 255), UsbReply::Stall, ""},
        {usbSetupPacket(0x80, 6, 0x03EE, 0, 255), UsbReply::Stall, ""},
        {usbSetupPacket(0x81, 6, 0x2100, 0, 9), UsbReply::Data, "09 21 10 01 00 01 22 25 00"},
        {usbSetupPacket(0xA1, 1, 0x0100, 0, 64), UsbReply::Stall, ""},
        {usbSetupPacket(0x80, 0, 0, 0, 2), UsbReply::Data, "01 00"},
        {usbSetupPacket(0x80, 8, 0, 0, 1), UsbReply::Data, "01"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(text(c.setup));
        const UsbReply reply = host.control(c.setup);
        EXPECT_EQ(reply.kind, c.kind);
        EXPECT_EQ(text(reply.data), c.data);
    }
    EXPECT_EQ(host.request("setup 80 06"), "error a SETUP packet is 8 bytes");
    EXPECT_EQ(host.request("bogus"), "error unknown request");
}

TEST_F(Max3420eSocketTest, ReportsWaitInTheirBuffersAndHaltedEp3Stalls)
{
    SimUsbHost host(kavri::sim_board::usbHostSocketPath());
    ASSERT_TRUE(host.connected());
    ASSERT_EQ(host.enumerate().failure, "");
    // The first OUT report is acknowledged, and the next is NAKed while the first still waits
    // unread. An IN poll with no report NAKs, stalls while EP3 IN is halted, and NAKs again once
    // the halt is cleared.
    EXPECT_EQ(host.outReport({'*', 'I', 'D', 'N', '?'}).kind, UsbReply::Ack);
    EXPECT_EQ(host.outReport({'x'}).kind, UsbReply::Nak);  // the first is unread
    EXPECT_EQ(host.inPoll().kind, UsbReply::Nak);
    EXPECT_EQ(host.control(0x02, 3, 0, 0x83, 0).kind, UsbReply::Ack);
    EXPECT_EQ(host.inPoll().kind, UsbReply::Stall);
    EXPECT_EQ(host.control(0x02, 1, 0, 0x83, 0).kind, UsbReply::Ack);
    EXPECT_EQ(host.inPoll().kind, UsbReply::Nak);
    EXPECT_TRUE(host.suspend());
    EXPECT_TRUE(host.resume());
    EXPECT_TRUE(host.wake("press"));
}

}  // namespace
