#include "AppFixture.h"
#include "QuorvinaTest.h"

#include "app/AppState.h"
#include "app/InviteLinks.h"
#include "app/SingleInstance.h"

#include <QFile>
#include <QProcess>
#include <QSignalSpy>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

using namespace quorvina;

namespace {

// A second launch of the application with `arguments`; its exit code, -1 when it did not end.
int launchSecond(const QStringList &arguments)
{
    QProcess second;
    second.setProcessChannelMode(QProcess::ForwardedChannels);
    second.start(QStringLiteral(QUORVINA_SINGLEINSTANCE_HELPER), arguments);
    if (!second.waitForFinished(20000) || second.exitStatus() != QProcess::NormalExit)
        return -1;
    return second.exitCode();
}

// What a crashed run leaves behind: a socket file that nobody listens on.
bool leaveStaleSocket(const QString &path)
{
    const QByteArray name = QFile::encodeName(path);
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    if (name.size() >= qsizetype(sizeof(address.sun_path)))
        return false;
    memcpy(address.sun_path, name.constData(), name.size());
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    if (fd < 0)
        return false;
    const bool bound = ::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof(address)) == 0;
    ::close(fd); // closed without unlinking
    return bound && QFile::exists(path);
}

} // namespace

class TestSingleInstance : public QObject {
    Q_OBJECT

private slots:
    void cleanup() { QFile::remove(SingleInstance::socketName()); }

    void socketInRuntimeFolder()
    {
        QVERIFY(SingleInstance::socketName().startsWith(qEnvironmentVariable("XDG_RUNTIME_DIR")));
    }

    // Links of the second launch reach the first instance's router, which handles them as its
    // own; the second launch exits 0.
    void secondLaunchHandsOverLinks()
    {
        test::TestApp app;
        QVERIFY(app.waitRestored());
        AppState state(nullptr);
        InviteLinkRouter router(&app.services(), state);
        QSignalSpy handled(&router, &InviteLinkRouter::handled);

        SingleInstance first;
        QSignalSpy activated(&first, &SingleInstance::activated);
        QVERIFY(first.listen([&router](const QString &link) { router.open(link); }));
        QVERIFY(first.isListening());

        // Run the second launch while this event loop serves the first.
        const QStringList links {QStringLiteral("quorvina://invite?type=friend&id=someone"),
            QStringLiteral("https://example.com/ü?x=1"), QStringLiteral("--some-option")};
        QProcess second;
        second.setProcessChannelMode(QProcess::ForwardedChannels);
        second.start(QStringLiteral(QUORVINA_SINGLEINSTANCE_HELPER), links);
        QTRY_VERIFY_WITH_TIMEOUT(second.state() == QProcess::NotRunning, 20000);
        QCOMPARE(second.exitStatus(), QProcess::NormalExit);
        QCOMPARE(second.exitCode(), 0);

        QTRY_COMPARE(handled.count(), 2); // options are no links
        QCOMPARE(handled.at(0).at(0).toString(), links[0]);
        QCOMPARE(handled.at(1).at(0).toString(), links[1]);
        QCOMPARE(activated.count(), 1);
        // Nobody is signed in here: the window-level handler says so.
        QVERIFY(state.showInviteAlert());
        QCOMPARE(state.inviteMessage(), QStringLiteral("Please log in first!"));

        // A launch without links only brings the running instance forward.
        second.start(QStringLiteral(QUORVINA_SINGLEINSTANCE_HELPER), QStringList {});
        QTRY_VERIFY_WITH_TIMEOUT(second.state() == QProcess::NotRunning, 20000);
        QCOMPARE(second.exitCode(), 0);
        QTRY_COMPARE(activated.count(), 2);
        QCOMPARE(handled.count(), 2);

        // Only one instance listens at a time.
        SingleInstance another;
        QVERIFY(!another.listen([](const QString &) {}));
    }

    void nothingRunning()
    {
        QVERIFY(!SingleInstance::forwardToRunning({QStringLiteral("quorvina://invite")}, 500));
        QCOMPARE(launchSecond({QStringLiteral("quorvina://invite")}), 3);
    }

    // A socket left by a crashed run is not an instance: the next launch takes it over.
    void staleSocketIsTakenOver()
    {
        QVERIFY(leaveStaleSocket(SingleInstance::socketName()));
        QVERIFY(!SingleInstance::forwardToRunning({}, 500));

        QStringList received;
        SingleInstance first;
        QVERIFY(first.listen([&received](const QString &link) { received.append(link); }));
        QProcess second;
        second.start(QStringLiteral(QUORVINA_SINGLEINSTANCE_HELPER),
            {QStringLiteral("quorvina://invite?type=group&id=g")});
        QTRY_VERIFY_WITH_TIMEOUT(second.state() == QProcess::NotRunning, 20000);
        QCOMPARE(second.exitCode(), 0);
        QTRY_COMPARE(received, QStringList {QStringLiteral("quorvina://invite?type=group&id=g")});
    }

    // When the instance ends, its socket goes with it.
    void socketRemovedOnExit()
    {
        {
            SingleInstance first;
            QVERIFY(first.listen({}));
            QVERIFY(QFile::exists(SingleInstance::socketName()));
        }
        QVERIFY(!QFile::exists(SingleInstance::socketName()));
        QCOMPARE(launchSecond({}), 3);
    }
};

QUORVINA_TEST_MAIN(TestSingleInstance)
#include "tst_singleinstance.moc"
