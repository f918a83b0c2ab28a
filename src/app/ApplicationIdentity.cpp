#include "app/ApplicationIdentity.h"

#include <QGuiApplication>
#include <QQuickStyle>

namespace quorvina {

void nameApplication(QGuiApplication &app)
{
    app.setApplicationName(QStringLiteral("Quorvina"));
    app.setOrganizationName(QStringLiteral("Quorvina"));
    app.setApplicationVersion(QStringLiteral(QUORVINA_VERSION));
    app.setDesktopFileName(QStringLiteral("quorvina"));
    // Basic is the one style that honours every colour we set, in light and dark alike.
    QQuickStyle::setStyle(QStringLiteral("Basic"));
}

} // namespace quorvina
