// front_panel, the touch-screen program of the host. SIGTERM and SIGINT end the event loop
// (exit 0), so everything is released in order and the sanitizers report at exit.
#include "gui_portable/front_panel.h"
#include "posix/unique_fd.h"
#include "sim_env/sim_env.h"

#include <QApplication>
#include <QSocketNotifier>

#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace {

int g_stopWrite = -1;
bool g_stopRequested = false;

void onStopSignal(int)
{
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = ::write(g_stopWrite, &byte, 1);
}

}  // namespace

int main(int argc, char** argv)
{
    if (!kavri::requireRoot("front_panel")) return 1;
    OrvakElec::HandheldGui::prepareApplication();
    QApplication application(argc, argv);

    kavri::UniqueFd stopRead;
    kavri::UniqueFd stopWrite;
    if (!kavri::makePipe(stopRead, stopWrite, O_CLOEXEC | O_NONBLOCK)) return 1;
    g_stopWrite = stopWrite.get();
    QSocketNotifier stopNotifier(stopRead.get(), QSocketNotifier::Read);
    QObject::connect(&stopNotifier, &QSocketNotifier::activated, &application, [] {
        g_stopRequested = true;
        QCoreApplication::exit(0);
    });
    struct sigaction action = {};
    action.sa_handler = onStopSignal;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGTERM, &action, nullptr);
    ::sigaction(SIGINT, &action, nullptr);

    OrvakElec::HandheldGui::FrontPanel panel;
    panel.start();
    // A stop during start-up (a message box runs its own loop) ends the program here.
    const int result = g_stopRequested ? 0 : application.exec();
    ::signal(SIGTERM, SIG_DFL);
    ::signal(SIGINT, SIG_DFL);
    return result;
}
