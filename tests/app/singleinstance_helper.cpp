// A later launch of the application, reduced to its hand-over: 0 when a running instance took
// the links, 3 when none answered.
#include "app/SingleInstance.h"

#include <QCoreApplication>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList links = quorvina::SingleInstance::linksFromArguments(app.arguments());
    return quorvina::SingleInstance::forwardToRunning(links) ? 0 : 3;
}
