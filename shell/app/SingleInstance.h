#pragma once
// One Movra per user: the first process listens on a local socket named for
// the user; a later one sends its whole command line there and exits. A
// socket left by a crashed process (nobody answers) is replaced.
#include <QLocalServer>
#include <QObject>
#include <QString>
#include <QStringList>

class CSingleInstance : public QObject {
    Q_OBJECT
public:
    explicit CSingleInstance(QString name = DefaultName(), QObject* parent = nullptr);
    // The socket name for the current user.
    static QString DefaultName();
    // True when this process is now the first instance (it listens); false
    // when a running one took `args` (this process should exit). With no
    // answer within `timeoutMs` the running one is taken for dead and this
    // process becomes the first.
    bool Claim(const QStringList& args, int timeoutMs = 3000);
    // Sends `args` to the running instance; true when it confirmed.
    bool Send(const QStringList& args, int timeoutMs);

signals:
    // A later start's command line (argv without the program name).
    void commandLine(const QStringList& args);

private:
    void OnConnection();
    QString m_name;
    QLocalServer m_server;
};
