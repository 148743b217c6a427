#pragma once
// One Movra per user and display: the first process listens on a local
// socket named for both, in the session's runtime folder; a later one sends
// its whole command line there and exits. A start on another display (or as
// another user) never reaches a window it cannot see. A socket left by a
// crashed process (nobody answers) is replaced.
#include <QLocalServer>
#include <QObject>
#include <QString>
#include <QStringList>

class CSingleInstance : public QObject {
    Q_OBJECT
public:
    explicit CSingleInstance(QString name = DefaultName(), QObject* parent = nullptr);
    // The socket for the current user and display: "Movra-<uid>-<display>"
    // in $XDG_RUNTIME_DIR, or in the temporary folder without one.
    static QString DefaultName();
    // The display this process shows its window on: $DISPLAY, else
    // $WAYLAND_DISPLAY, else "none".
    static QString DisplayName();
    // The display part of the socket's name: the display's name with the
    // characters other than letters, digits, "." and "-" replaced by "_".
    static QString DisplayKey();
    // True when this process is now the first instance (it listens, or runs
    // without listening when the name cannot be had); false when a running
    // one took `args` (this process should exit). With no answer within
    // `timeoutMs` the running one is taken for dead and this process becomes
    // the first.
    bool Claim(const QStringList& args, int timeoutMs = 3000);
    // Sends `args` to the running instance; true when it confirmed. Nothing
    // is sent to a socket of another user's.
    bool Send(const QStringList& args, int timeoutMs);

signals:
    // A later start's command line (argv without the program name). It comes
    // from the event loop once the connection's handler has returned: acting
    // on it may show a modal box, whose nested loop may delete the
    // connection.
    void commandLine(const QStringList& args);

private:
    void OnConnection();
    QString m_name;
    QLocalServer m_server{this};
};
