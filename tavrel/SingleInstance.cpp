#include "tavrel/SingleInstance.h"

#include "foundation/Log.h"
#include "platform/LastError.h"

#include <QElapsedTimer>
#include <QLocalServer>
#include <QLocalSocket>
#include <QThread>

#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr char kActivate[] = "activate\n";
// How long a second copy waits for a first that holds the lock but does not listen yet.
constexpr int kFirstListensWithinMs = 3000;

// A folder only this user can enter and write: the runtime folder the session gives, else one
// made in the temp folder. Empty, with why, when neither is this user's alone.
std::string PrivateFolder(std::string& problem)
{
    const uid_t user = ::getuid();
    auto isPrivate = [user](const std::string& path) {
        struct stat info {};
        return ::lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == user &&
               (info.st_mode & 077) == 0;
    };
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime && *runtime && isPrivate(runtime)) {
        return runtime;
    }
    const char* temp = std::getenv("TMPDIR");
    const std::string made = std::string(temp && *temp ? temp : "/tmp") + "/tavrel-" + std::to_string(user);
    ::mkdir(made.c_str(), 0700); // an existing one is checked below like a new one
    if (isPrivate(made)) {
        return made;
    }
    problem = made + " is not a folder of this user's alone";
    return {};
}

// The same program folder however it was written (a trailing slash, a link): 16 hex digits.
std::string FolderKey(const std::string& programFolder)
{
    char resolved[PATH_MAX];
    std::string path = ::realpath(programFolder.c_str(), resolved) ? std::string(resolved) : programFolder;
    while (path.size() > 1 && path.back() == '/') {
        path.pop_back();
    }
    uint64_t hash = 14695981039346656037ull; // FNV-1a
    for (unsigned char c : path) {
        hash = (hash ^ c) * 1099511628211ull;
    }
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(hash));
    return text;
}

} // namespace

SingleInstance::SingleInstance(const std::string& caption, const std::string& programFolder)
{
    const std::string folder = PrivateFolder(problem);
    if (!folder.empty()) {
        const std::string base = folder + "/" + caption + "-" + FolderKey(programFolder);
        address = base + ".sock";
        lockPath = base + ".lock";
    }
}

SingleInstance::~SingleInstance() = default;

bool SingleInstance::BringFirstForward(int timeoutMs) const
{
    if (address.empty()) {
        return false;
    }
    QLocalSocket socket;
    socket.connectToServer(QString::fromStdString(address));
    if (!socket.waitForConnected(timeoutMs)) {
        return false;
    }
    const bool sent = socket.write(kActivate, sizeof kActivate - 1) == sizeof kActivate - 1 &&
                      (socket.bytesToWrite() == 0 || socket.waitForBytesWritten(timeoutMs));
    socket.disconnectFromServer();
    return sent;
}

SingleInstance::Outcome SingleInstance::Claim(std::function<void()> onActivate)
{
    activate = std::move(onActivate);
    if (address.empty()) {
        return Outcome::Unavailable;
    }
    platform::File claim(lockPath, platform::File::Mode::OpenAlways);
    if (!claim.IsOpen()) {
        problem = "cannot open " + lockPath;
        return Outcome::Unavailable;
    }
    if (!claim.TryLock(platform::File::Lock::Exclusive)) {
        if (platform::GetLastError() != platform::ERROR_SHARING_VIOLATION_CODE) {
            problem = "cannot lock " + lockPath;
            return Outcome::Unavailable;
        }
        // Another copy of this folder is first; it listens right after taking the lock.
        QElapsedTimer waited;
        waited.start();
        do {
            if (BringFirstForward(200)) {
                return Outcome::FirstAnswered;
            }
            QThread::msleep(50);
        } while (waited.elapsed() < kFirstListensWithinMs);
        problem = "the copy already running for this program folder does not answer";
        return Outcome::Unavailable;
    }
    // First: a socket left by a copy that died is taken over.
    const QString name = QString::fromStdString(address);
    QLocalServer::removeServer(name);
    server = std::make_unique<QLocalServer>();
    server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server->listen(name)) {
        problem = "cannot listen at " + address + ": " + server->errorString().toStdString();
        server.reset();
        return Outcome::Unavailable;
    }
    lock = std::move(claim);
    QObject::connect(server.get(), &QLocalServer::newConnection, [this] {
        while (QLocalSocket* peer = server->nextPendingConnection()) {
            // The request may have come whole with the connection, even from a copy that ended.
            auto take = [this, peer] {
                if (peer->bytesAvailable() > 0 && peer->readAll().startsWith("activate")) {
                    Log::Write(Log::Info, "Started again for this program folder: this copy comes forward");
                    if (const std::function<void()> run = activate) {
                        run();
                    }
                }
            };
            QObject::connect(peer, &QLocalSocket::readyRead, peer, take);
            QObject::connect(peer, &QLocalSocket::disconnected, peer, [peer, take] {
                take();
                peer->deleteLater();
            });
            take();
        }
    });
    return Outcome::First;
}
