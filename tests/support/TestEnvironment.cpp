#include "QuorvinaTest.h"

#include <cstdlib>
#include <QDir>
#include <QStandardPaths>
#include <QTemporaryDir>

namespace quorvina::test {

void initTestEnvironment()
{
    static QTemporaryDir runtime;
    QFile::setPermissions(
        runtime.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    if (qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR"))
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime.path()));
    // QSettings and the data folders go to ~/.qttest instead of the user's own.
    QStandardPaths::setTestModeEnabled(true);
}

} // namespace quorvina::test
