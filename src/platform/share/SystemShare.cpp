/*
 * Copies shared text to the system clipboard, replacing what it held.
 */
#include "platform/share/SystemShare.h"

#include <QClipboard>
#include <QGuiApplication>

namespace quorvina {

void SystemShare::shareText(const QString &text)
{
    QGuiApplication::clipboard()->setText(text, QClipboard::Clipboard);
}

} // namespace quorvina
