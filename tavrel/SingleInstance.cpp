#include "tavrel/SingleInstance.h"

#include <QLocalServer>
#include <QLocalSocket>

#include <unistd.h>

namespace {
constexpr char kActivate[] = "activate\n";
}

SingleInstance::SingleInstance(std::string caption)
    // One copy per user: two users on one machine each run their own.
    : name(caption + "-" + std::to_string(::getuid()))
{
}

SingleInstance::~SingleInstance() = default;

bool SingleInstance::BringFirstForward(int timeoutMs) const
{
    QLocalSocket socket;
    socket.connectToServer(QString::fromStdString(name));
    if (!socket.waitForConnected(timeoutMs)) {
        return false;
    }
    socket.write(kActivate, sizeof kActivate - 1);
    socket.waitForBytesWritten(timeoutMs);
    socket.disconnectFromServer();
    return true;
}

bool SingleInstance::Claim(std::function<void()> onActivate)
{
    activate = std::move(onActivate);
    // Ask first: listening with access options replaces an existing socket file instead of failing.
    if (BringFirstForward(200)) {
        return false;
    }
    // Nobody answers: a socket file left by a copy that died is taken over.
    QLocalServer::removeServer(QString::fromStdString(name));
    server = std::make_unique<QLocalServer>();
    server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server->listen(QString::fromStdString(name))) {
        server.reset();
        return false;
    }
    QObject::connect(server.get(), &QLocalServer::newConnection, [this] {
        while (QLocalSocket* peer = server->nextPendingConnection()) {
            QObject::connect(peer, &QLocalSocket::readyRead, peer, [this, peer] {
                if (peer->readAll().startsWith("activate") && activate) {
                    activate();
                }
            });
            QObject::connect(peer, &QLocalSocket::disconnected, peer, &QObject::deleteLater);
        }
    });
    return true;
}
