// The single instance: a later start's command line reaches the running
// window, also when acting on it shows a box whose nested event loop lets
// the sender's connection go; the socket is named for the user and the
// display, so starts on other displays never meet.
#include <gtest/gtest.h>

#include <QEventLoop>
#include <QLocalServer>
#include <QLocalSocket>
#include <QTemporaryDir>
#include <QTimer>
#include <atomic>
#include <set>
#include <thread>
#include <unistd.h>

#include "common/QtAppSupport.h"
#include "shell/app/SingleInstance.h"

namespace {

// Starts as a second program would, from another thread, and handles the
// first one's events meanwhile: true when the running one took `args`.
bool HandOver(const QString& name, const QStringList& args) {
    std::atomic<bool> done{false}, sent{false};
    std::thread second([&] {
        CSingleInstance other(name);
        sent = !other.Claim(args, 5000);
        done = true;
    });
    WaitFor([&] { return done.load(); }, 10000);
    second.join();
    return sent;
}

}  // namespace

TEST(SingleInstance, ACommandLineActedOnBehindABoxLeavesTheInstanceWhole) {
    App();
    QTemporaryDir dir;
    const QString name = dir.filePath(QStringLiteral("instance"));
    CSingleInstance first(name);
    ASSERT_TRUE(first.Claim({}));
    // Each connection's own data handler is watched: a handler of this test,
    // connected after the instance's, runs once the instance's has returned.
    QLocalServer* server = first.findChild<QLocalServer*>();
    ASSERT_NE(server, nullptr);
    std::set<QLocalSocket*> watched;
    bool handlerReturned = false;
    QObject::connect(server, &QLocalServer::newConnection, [&] {
        for (QLocalSocket* s : server->findChildren<QLocalSocket*>()) {
            if (watched.insert(s).second) QObject::connect(s, &QLocalSocket::readyRead, [&] { handlerReturned = true; });
        }
    });
    std::vector<QStringList> got;
    QObject::connect(&first, &CSingleInstance::commandLine, [&](const QStringList& args) {
        got.push_back(args);
        // Acted on from inside the connection's handler, a box's nested
        // loop could delete the connection under it.
        EXPECT_TRUE(handlerReturned) << "the command line was acted on inside its connection's handler";
        handlerReturned = false;
        // A box over the window: its nested loop runs until the sender has
        // hung up and its connection on this side is gone.
        QEventLoop box;
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, [&] {
            if (server->findChildren<QLocalSocket*>().isEmpty()) box.quit();
        });
        poll.start(5);
        QTimer::singleShot(10000, &box, &QEventLoop::quit);
        box.exec();
        EXPECT_TRUE(server->findChildren<QLocalSocket*>().isEmpty());
    });
    ASSERT_TRUE(HandOver(name, {QStringLiteral("-h")}));
    ASSERT_TRUE(WaitFor([&] { return got.size() == 1; }, 10000));
    // The instance goes on taking command lines.
    ASSERT_TRUE(HandOver(name, {QStringLiteral("-m"), QStringLiteral("/tmp/a.msf")}));
    ASSERT_TRUE(WaitFor([&] { return got.size() == 2; }, 10000));
    EXPECT_EQ(got[0], QStringList{QStringLiteral("-h")});
    EXPECT_EQ(got[1], (QStringList{QStringLiteral("-m"), QStringLiteral("/tmp/a.msf")}));
}

TEST(SingleInstance, TheSocketIsTheUsersAndTheDisplays) {
    struct Case {
        const char* display;
        const char* wayland;
        const char* key;
    };
    const Case cases[] = {
        {":0", "", "_0"},
        {"localhost:10.0", "", "localhost_10.0"},
        {"", "wayland-1", "wayland-1"},
        {"", "", "none"},
    };
    const QByteArray display = qgetenv("DISPLAY"), wayland = qgetenv("WAYLAND_DISPLAY"),
                     runtime = qgetenv("XDG_RUNTIME_DIR");
    QTemporaryDir dir;
    qputenv("XDG_RUNTIME_DIR", dir.path().toUtf8());
    for (const Case& c : cases) {
        qputenv("DISPLAY", c.display);
        qputenv("WAYLAND_DISPLAY", c.wayland);
        EXPECT_EQ(CSingleInstance::DisplayKey().toStdString(), c.key) << c.display;
        EXPECT_EQ(CSingleInstance::DefaultName(),
                  dir.filePath(QStringLiteral("Movra-%1-%2").arg(getuid()).arg(QString::fromLatin1(c.key))));
    }
    // Without a session folder: the temporary folder.
    qputenv("XDG_RUNTIME_DIR", "");
    qputenv("DISPLAY", ":3");
    EXPECT_TRUE(CSingleInstance::DefaultName().endsWith(QStringLiteral("/Movra-%1-_3").arg(getuid())));
    for (const auto& [key, value] : {std::pair{"DISPLAY", display}, {"WAYLAND_DISPLAY", wayland},
                                     {"XDG_RUNTIME_DIR", runtime}}) {
        if (value.isNull()) qunsetenv(key);
        else qputenv(key, value);
    }
}
