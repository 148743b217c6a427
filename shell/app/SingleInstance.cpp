#include "shell/app/SingleInstance.h"

#include <QDataStream>
#include <QDir>
#include <QFileInfo>
#include <QElapsedTimer>
#include <QLocalSocket>
#include <sys/socket.h>
#include <unistd.h>

CSingleInstance::CSingleInstance(QString name, QObject* parent) : QObject(parent), m_name(std::move(name)) {
    connect(&m_server, &QLocalServer::newConnection, this, &CSingleInstance::OnConnection);
}

QString CSingleInstance::DisplayName() {
    QString display = qEnvironmentVariable("DISPLAY");
    if (display.isEmpty()) display = qEnvironmentVariable("WAYLAND_DISPLAY");
    return display.isEmpty() ? QStringLiteral("none") : display;
}

QString CSingleInstance::DisplayKey() {
    QString display = DisplayName();
    for (QChar& c : display) {
        if (!c.isLetterOrNumber() && c != u'.' && c != u'-') c = u'_';
    }
    return display;
}

QString CSingleInstance::DefaultName() {
    const QString name = QStringLiteral("Movra-%1-%2").arg(getuid()).arg(DisplayKey());
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && QFileInfo(runtime).isDir()) return QDir(runtime).filePath(name);
    return QDir(QDir::tempPath()).filePath(name);
}

bool CSingleInstance::Send(const QStringList& args, int timeoutMs) {
    QLocalSocket socket;
    socket.connectToServer(m_name);
    if (!socket.waitForConnected(timeoutMs)) return false;
    // Only a window of this user's takes the command line: a socket that
    // someone else made under the name (in a shared temporary folder) gets
    // nothing.
    struct ucred peer {};
    socklen_t size = sizeof peer;
    if (::getsockopt(int(socket.socketDescriptor()), SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0 ||
        peer.uid != ::getuid())
        return false;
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
    // Nobody answered: a socket of a process that died. Should the name
    // still not be had, this window runs without taking later starts.
    QLocalServer::removeServer(m_name);
    m_server.listen(m_name);
    return true;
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
            QMetaObject::invokeMethod(this, [this, args] { emit commandLine(args); }, Qt::QueuedConnection);
        });
    }
}
