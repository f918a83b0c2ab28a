/*
 * Each pick starts a thread-pool task that reads and decodes the file, then posts the image back
 * to the application object's thread. There it is emitted only if it is still the newest pick of
 * its kind.
 */
#include "settings/PickedPhotoLoader.h"

#include "ui/PictureString.h"

#include <QCoreApplication>
#include <QPointer>
#include <QThreadPool>

namespace quorvina::settings {

void PickedPhotoLoader::loadPickedPhoto(const QUrl &file, bool isBanner)
{
    if (!file.isLocalFile())
        return;
    const QString path = file.toLocalFile();
    // Example: avatar picks 1 and 2 are both loading. When pick 1 finishes, picks_[0] is already
    // 2, so that result is dropped.
    const quint64 pick = ++picks_[isBanner];
    // Read only on the main thread: the worker never touches this object.
    QPointer<PickedPhotoLoader> self(this);
    QThreadPool::globalInstance()->start([path, pick, isBanner, self = std::move(self)]() mutable {
        QImage photo = decodePictureBytes(readPictureFile(path), kPhotoFill);
        if (photo.isNull())
            return;
        // The call is queued to the application object, so the check and the emit run on its
        // thread, not on the worker.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self = std::move(self), photo = std::move(photo), pick, isBanner] {
                if (self && pick == self->picks_[isBanner])
                    emit self->photoLoaded(photo, isBanner);
            },
            Qt::QueuedConnection);
    });
}

} // namespace quorvina::settings
