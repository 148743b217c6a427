#include "shell/app/SingleInstance.h"

#include <QDataStream>
#include <QElapsedTimer>
#include <QLocalSocket>
#include <unistd.h>

CSingleInstance::CSingleInstance(QString name, QObject* parent) : QObject(parent), m_name(std::move(name)) {
    connect(&m_server, &QLocalServer::newConnection, this, &CSingleInstance::OnConnection);
}

QString CSingleInstance::DefaultName() { return QStringLiteral("Movra-%1").arg(getuid()); }

bool CSingleInstance::Send(const QStringList& args, int timeoutMs) {
    QLocalSocket socket;
    socket.connectToServer(m_name);
    if (!socket.waitForConnected(timeoutMs)) return false;
    QByteArray body;
    {
        QDataStream out(&body, QIODevice::WriteOnly);
        out << args;
    }
    QByteArray message;
    {
        QDataStream out(&message, QIODevice::WriteOnly);
        out << quint32(body.size());
    }
    message += body;
    socket.write(message);
    if (!socket.waitForBytesWritten(timeoutMs)) return false;
    // The whole command line is taken only when the first instance says so.
    QElapsedTimer t;
    t.start();
    while (socket.bytesAvailable() < 1) {
        const int left = timeoutMs - int(t.elapsed());
        if (left <= 0 || !socket.waitForReadyRead(left)) return false;
    }
    return socket.read(1) == "1";
}

bool CSingleInstance::Claim(const QStringList& args, int timeoutMs) {
    if (m_server.listen(m_name)) return true;
    if (Send(args, timeoutMs)) return false;
    // Nobody answered: a socket of a process that died.
    QLocalServer::removeServer(m_name);
    return m_server.listen(m_name);
}

void CSingleInstance::OnConnection() {
    while (QLocalSocket* socket = m_server.nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
            const QByteArray all = socket->peek(socket->bytesAvailable());
            if (all.size() < 4) return;
            quint32 size = 0;
            {
                QDataStream in(all.left(4));
                in >> size;
            }
            if (size > (1u << 20)) {
                socket->abort();
                return;
            }
            if (quint32(all.size()) < 4 + size) return;  // not all there yet: never act on a cut line
            socket->read(4 + size);
            QStringList args;
            QDataStream in(all.mid(4, int(size)));
            in >> args;
            if (in.status() != QDataStream::Ok) {
                socket->abort();
                return;
            }
            socket->write("1");
            socket->flush();
            emit commandLine(args);
        });
    }
}
