// A module's FPGA update responder for the front panel's update client and the host's relay:
// a UDP service on the module's address of a leased subnet ("<subnet>.(6+n).1", port 7502)
// that takes an "MXPD" transfer (INIT answered with 1, block b with b + 1, the end packet with
// its own number), keeps the image and then reports a burn as a module does
// (maint::BurnReport: 100 progress packets, then the final packet). A script makes it
// misbehave in one chosen way. Runs on a thread of its own until destroyed.
#pragma once

#include "testsupport/udp_client.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace kavri::testsupport {

// What goes instead of the first answer to a chosen block: a 21-byte datagram, "MXID" in
// place of "MXPD", or the right answer from another address of the subnet.
enum class BadAnswer {
    Short,
    OtherOpcode,
    OtherSender
};

struct MxpdScript {
    int dropAnswer = 0;              // the k-th answer (from 1) is not sent; 0: none dropped
    int dropBlockAlways = 0;         // data block b is never answered; 0: none
    bool silent = false;             // answers nothing at all
    bool fromOtherPort = false;      // answers from a port other than 7502
    bool burnFromOtherPort = false;  // the transfer as it should be, the burn from another port
    int olderAnswerTo = 0;           // the first answer to data block b names block b - 1; 0: none
    int silentAfterProgress = -1;    // nothing more after progress step k (0..99)
    int holdAfterProgress = -1;      // waits after progress step k until release()
    int badAnswerTo = 0;             // data block b gets `badAnswer` first; 0: none
    BadAnswer badAnswer = BadAnswer::Short;
    bool repeatWhileHolding = false;  // sends that progress packet again while it waits
    std::uint32_t failureCode = 0;    // the final packet's `info`: 0 is success
    std::int32_t refuseImage = 0;     // the end packet is answered with the final packet carrying
                                      // this `info` and nothing is burned; 0: none
};

// One received packet's header fields.
struct MxpdSeen {
    std::uint16_t block = 0;
    std::uint16_t size = 0;
    std::uint32_t info = 0;
    std::size_t length = 0;
};

class FakeMxpdModule {
public:
    FakeMxpdModule(const std::string& subnetPrefix, int module, MxpdScript script = {});
    ~FakeMxpdModule();
    FakeMxpdModule(const FakeMxpdModule&) = delete;
    FakeMxpdModule& operator=(const FakeMxpdModule&) = delete;

    bool valid() const { return m_socket.valid() && m_otherPort.valid() && m_otherSender.valid(); }
    const std::string& errorText() const { return m_socket.errorText(); }
    const std::string& address() const { return m_address; }

    // What arrived so far, in order, and the image as the transfer left it.
    std::vector<MxpdSeen> seen() const;
    std::vector<std::uint8_t> image() const;
    // Datagrams received, whatever they were.
    std::size_t datagramCount() const;
    // The burn reached its final packet.
    bool burnDone() const;
    // True once the burn waits at holdAfterProgress.
    bool holding() const;
    void release();

private:
    void serve();
    void answer(std::uint16_t block);
    void answerBadly(std::uint16_t block);
    maint::Datagram acknowledgement(std::uint16_t block) const;
    void burn(std::uint16_t endBlock);
    void refuse(std::uint16_t endBlock);
    bool sendReply(const std::vector<std::uint8_t>& bytes, bool otherPort = false);

    std::string m_address;
    MxpdScript m_script;
    UdpClient m_socket;
    UdpClient m_otherPort;
    UdpClient m_otherSender;
    std::string m_peerAddress;
    std::uint16_t m_peerPort = 0;
    maint::ORVAK_PACKET m_request{};  // the last request, answered in its own header

    mutable std::mutex m_mutex;
    std::condition_variable m_released;
    std::vector<MxpdSeen> m_seen;
    std::vector<std::uint8_t> m_image;
    std::size_t m_datagrams = 0;
    bool m_burnDone = false;
    bool m_holding = false;
    bool m_release = false;
    int m_answers = 0;
    int m_olderSent = 0;
    int m_badSent = 0;
    std::uint16_t m_expected = 1;

    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

}  // namespace kavri::testsupport
