// The board's GPIO through the kernel's GPIO character device (line requests of
// /dev/gpiochip0): one request per pin, made again when its mode changes; an interrupt is an
// edge-detecting input request whose events a thread of its own reads.
#include "board_pins.h"
#include "wiringPi.h"
#include "wiringpi/backend.h"

#include "posix/unique_fd.h"

#include <fcntl.h>
#include <linux/gpio.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>
#include <thread>

namespace {

using kavri::UniqueFd;

constexpr const char* kChip = "/dev/gpiochip0";
constexpr const char* kConsumer = "kavri";

struct Line {
    UniqueFd fd;
    uint64_t flags = 0;
};

struct Interrupt {
    UniqueFd stop;
    std::thread thread;
    void end()
    {
        if (!thread.joinable()) return;
        const uint64_t one = 1;
        [[maybe_unused]] const ssize_t written = ::write(stop.get(), &one, sizeof one);
        thread.join();
    }
    ~Interrupt() { end(); }
};

std::mutex g_mutex;
std::map<int, Line> g_lines;
// After the lines: its threads end before their lines close.
std::map<int, Interrupt> g_interrupts;

// Requests the pin's line with the flags (again, when they differ); its descriptor or -1.
int requestLine(int pin, uint64_t flags)
{
    const int gpio = boardGpioLine(pin);
    if (gpio < 0) {
        errno = EINVAL;
        return -1;
    }
    Line& line = g_lines[pin];
    if (line.fd && line.flags == flags) return line.fd.get();
    line.fd.reset();
    const UniqueFd chip(::open(kChip, O_RDWR | O_CLOEXEC));
    if (!chip) return -1;
    gpio_v2_line_request request{};
    request.offsets[0] = static_cast<uint32_t>(gpio);
    request.num_lines = 1;
    request.config.flags = flags;
    std::strncpy(request.consumer, kConsumer, sizeof request.consumer - 1);
    if (::ioctl(chip.get(), GPIO_V2_GET_LINE_IOCTL, &request) < 0) return -1;
    line.fd.reset(request.fd);
    line.flags = flags;
    return line.fd.get();
}

// The pin's line as it is requested now, or as an input when it never was.
int currentLine(int pin)
{
    const auto found = g_lines.find(pin);
    if (found != g_lines.end() && found->second.fd) return found->second.fd.get();
    return requestLine(pin, GPIO_V2_LINE_FLAG_INPUT);
}

void serveEdges(int lineFd, int stopFd, void (*function)(void))
{
    pollfd fds[2] = {{lineFd, POLLIN, 0}, {stopFd, POLLIN, 0}};
    for (;;) {
        if (::poll(fds, 2, -1) < 0 && errno != EINTR) return;
        if (fds[1].revents || (fds[0].revents & (POLLERR | POLLHUP | POLLNVAL))) return;
        if (!(fds[0].revents & POLLIN)) continue;
        gpio_v2_line_event event{};
        if (::read(lineFd, &event, sizeof event) != static_cast<ssize_t>(sizeof event)) return;
        function();
    }
}

}  // namespace

void wiringPiBackendSetup(void) {}

void wiringPiBackendPinMode(int pin, int mode)
{
    const std::lock_guard<std::mutex> guard(g_mutex);
    requestLine(pin, mode == OUTPUT ? GPIO_V2_LINE_FLAG_OUTPUT : GPIO_V2_LINE_FLAG_INPUT);
}

void wiringPiBackendDigitalWrite(int pin, int value)
{
    const std::lock_guard<std::mutex> guard(g_mutex);
    const int fd = requestLine(pin, GPIO_V2_LINE_FLAG_OUTPUT);
    if (fd < 0) return;
    gpio_v2_line_values values{};
    values.mask = 1;
    values.bits = value != LOW ? 1 : 0;
    ::ioctl(fd, GPIO_V2_LINE_SET_VALUES_IOCTL, &values);
}

int wiringPiBackendDigitalRead(int pin)
{
    const std::lock_guard<std::mutex> guard(g_mutex);
    const int fd = currentLine(pin);
    if (fd < 0) return -1;
    gpio_v2_line_values values{};
    values.mask = 1;
    if (::ioctl(fd, GPIO_V2_LINE_GET_VALUES_IOCTL, &values) < 0) return -1;
    return (values.bits & 1) ? HIGH : LOW;
}

int wiringPiBackendISR(int pin, int mode, void (*function)(void))
{
    uint64_t edges = 0;
    if (mode == INT_EDGE_FALLING) edges = GPIO_V2_LINE_FLAG_EDGE_FALLING;
    if (mode == INT_EDGE_RISING) edges = GPIO_V2_LINE_FLAG_EDGE_RISING;
    if (mode == INT_EDGE_BOTH) edges = GPIO_V2_LINE_FLAG_EDGE_FALLING | GPIO_V2_LINE_FLAG_EDGE_RISING;
    if (!edges || !function) {
        errno = EINVAL;
        return -1;
    }
    const std::lock_guard<std::mutex> guard(g_mutex);
    Interrupt& interrupt = g_interrupts[pin];
    interrupt.end();  // a second call replaces the handler
    const int fd = requestLine(pin, GPIO_V2_LINE_FLAG_INPUT | edges);
    interrupt.stop.reset(::eventfd(0, EFD_CLOEXEC));
    if (fd < 0 || !interrupt.stop) return -1;
    interrupt.thread = std::thread(serveEdges, fd, interrupt.stop.get(), function);
    return 0;
}
