#include "QuorvinaTest.h"

#include <QDir>
#include <QTemporaryDir>

namespace quorvina::test {

void initTestEnvironment()
{
    static QTemporaryDir runtime;
    QFile::setPermissions(
        runtime.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    if (qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR"))
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime.path()));
    // Settings and data folders private to this test process (and the processes it starts,
    // which inherit the variable), so tests running side by side never see each other's
    // settings, nor the user's own.
    static QTemporaryDir home;
    QString root = qEnvironmentVariable("QUORVINA_TEST_HOME");
    if (root.isEmpty()) {
        root = home.path();
        qputenv("QUORVINA_TEST_HOME", QFile::encodeName(root));
    }
    const QDir dir(root);
    for (const char *name : {"config", "data", "cache"}) {
        dir.mkpath(QLatin1String(name));
        qputenv(QByteArray("XDG_") + QByteArray(name).toUpper() + "_HOME",
            QFile::encodeName(dir.filePath(QLatin1String(name))));
    }
}

} // namespace quorvina::test
