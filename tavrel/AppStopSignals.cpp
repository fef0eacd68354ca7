#include "tavrel/AppStopSignals.h"

#include "foundation/Log.h"

#include <QCoreApplication>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr int kSignals[] = {SIGTERM, SIGINT, SIGHUP};

int wakeFds[2] = {-1, -1};
std::atomic<int> lastSignal{0};
struct sigaction previous[std::size(kSignals)];

void OnStopSignal(int signal)
{
    const int saved = errno;
    lastSignal.store(signal);
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = ::write(wakeFds[1], &byte, 1);
    errno = saved;
}

} // namespace

AppStopSignals::AppStopSignals()
{
    lastSignal.store(0);
    if (::pipe2(wakeFds, O_CLOEXEC | O_NONBLOCK) != 0) {
        wakeFds[0] = wakeFds[1] = -1;
        return; // the default actions stay: the process still ends, only not cleanly
    }
    notifier = std::make_unique<QSocketNotifier>(wakeFds[0], QSocketNotifier::Read);
    QObject::connect(notifier.get(), &QSocketNotifier::activated, [this] { OnSignal(); });
    struct sigaction action {};
    action.sa_handler = &OnStopSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (size_t i = 0; i < std::size(kSignals); ++i) {
        sigaction(kSignals[i], &action, &previous[i]);
    }
}

AppStopSignals::~AppStopSignals()
{
    if (wakeFds[0] < 0) {
        return;
    }
    for (size_t i = 0; i < std::size(kSignals); ++i) {
        sigaction(kSignals[i], &previous[i], nullptr);
    }
    notifier.reset();
    ::close(wakeFds[0]);
    ::close(wakeFds[1]);
    wakeFds[0] = wakeFds[1] = -1;
}

bool AppStopSignals::Requested() { return lastSignal.load() != 0; }

void AppStopSignals::OnSignal()
{
    char bytes[16];
    while (::read(wakeFds[0], bytes, sizeof bytes) > 0) {
    }
    Log::Writef(Log::Info, "Stop signal %d: closing the application", lastSignal.load());
    // Every event loop returns, and any started later returns at once: the movie's loop ends
    // (CloseClip names the last file), then open boxes and the dialog, and start-up unwinds.
    QCoreApplication::exit(0);
}
