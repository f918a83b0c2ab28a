#pragma once

#include <QByteArray>
#include <QImage>
#include <QObject>
#include <QSize>
#include <QString>
#include <QStringView>
#include <QtQml/qqmlregistration.h>
#include <QUrl>

#include <optional>

namespace quorvina {

// A picture string (avatar, bannerURL, groupIcon) by its two case-sensitive prefix tests.
enum class PictureForm {
    None, // empty, missing, another scheme, "HTTPS://...": the reader shows its placeholder
    DataUrl, // "data:image...": the image bytes, base64-encoded
    WebAddress, // "http...": loaded asynchronously
};
PictureForm pictureForm(const QString &picture);

// Standard alphabet, "=" padding, nothing else: a space, a line break, a wrong length or
// misplaced padding fails. An empty text is empty bytes.
std::optional<QByteArray> decodeStrictBase64(QStringView text);

// Pixel formats readers accept from other people's pictures: raster only (never SVG), found
// by the bytes whatever a prefix claims, within a bounded allocation. Null when the bytes are
// no such image. A valid `fillSize` decodes no larger than needed to fill it.
QImage decodePictureBytes(const QByteArray &bytes, QSize fillSize = {});

// The bytes of a picked picture file; empty when it cannot be read or is larger than any photo
// worth keeping (the decoder refuses far less). Blocks: for worker threads.
QByteArray readPictureFile(const QString &path);

// The one rule for data URLs: every "data:image/jpeg;base64," and then every
// "data:image/png;base64," is removed, the rest decoded as strict base64, then as a picture.
QImage decodeDataUrl(const QString &picture, QSize fillSize = {});

// The address a web picture string loads from: http or https with a host, parsed strictly,
// without any user name or password. Empty when it is no such address.
std::optional<QUrl> webPictureUrl(const QString &picture);

// `image` as a JPEG data URL ("data:image/jpeg;base64," and the base64 of the JPEG at
// `quality`, 0-100), at its own size unless the string would be longer than `maxChars` (when
// given); then scaled down, aspect ratio kept, until it fits. Empty for a null image.
QString jpegPictureString(const QImage &image, int quality, qsizetype maxChars = -1);

// Image provider ids: the picture string, base64url-encoded so no URL handling can alter it.
QString pictureImageId(const QString &picture);
QString pictureFromImageId(const QString &id);

// The picture-string rules for QML.
class PictureStrings : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    explicit PictureStrings(QObject *parent = nullptr) : QObject(parent) { }

    // "data", "web" or "none".
    Q_INVOKABLE QString form(const QString &picture) const;
    // For an Image: "image://picture/..." for a data URL or web address, else "".
    Q_INVOKABLE QString imageSource(const QString &picture) const;
};

} // namespace quorvina
