#pragma once

#include <QImage>
#include <QObject>
#include <QtQml/qqmlregistration.h>
#include <QUrl>

namespace quorvina::settings {

// Loads a photo picked for the avatar or the banner: the file is read and decoded on a worker
// thread, and the image comes back queued on the main thread. A file that cannot be read or is
// no picture is dropped without a word; so is a load that a newer pick of the same kind
// overtook, and any load that finishes after this object is gone.
class PickedPhotoLoader : public QObject {
    Q_OBJECT
    QML_ELEMENT

public:
    // Decoded no larger than needed to fill this box: enough for the cropper's zoom, and a
    // camera photo of many megapixels stays within the decoder's allocation limit.
    static constexpr QSize kPhotoFill {2048, 2048};

    explicit PickedPhotoLoader(QObject *parent = nullptr) : QObject(parent) { }

    Q_INVOKABLE void loadPickedPhoto(const QUrl &file, bool isBanner);

signals:
    void photoLoaded(const QImage &photo, bool isBanner);

private:
    quint64 picks_[2] = {0, 0}; // the newest pick of the avatar [0] and of the banner [1]
};

} // namespace quorvina::settings
