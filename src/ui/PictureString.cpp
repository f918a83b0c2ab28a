#include "ui/PictureString.h"

#include <QBuffer>
#include <QFile>
#include <QImageReader>

#include <algorithm>
#include <array>
#include <cmath>

namespace quorvina {

namespace {

// Pictures come from other users: formats whose decoders parse markup or scripts stay out.
constexpr std::array<const char *, 5> kPictureFormats {"png", "jpeg", "gif", "bmp", "webp"};
// Megabytes a decoded picture may take (QImageReader's own unit).
constexpr int kAllocationLimitMB = 64;
constexpr int kMaxSide = 16384;
constexpr qint64 kMaxPictureFileBytes = 64 << 20;

bool isPictureFormat(const QByteArray &format)
{
    for (const char *allowed : kPictureFormats) {
        if (format == allowed)
            return true;
    }
    return false;
}

QByteArray encodeJpeg(const QImage &image, int quality)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, "JPEG", quality))
        return {};
    return bytes;
}

QString jpegDataUrl(const QByteArray &jpeg)
{
    return QStringLiteral("data:image/jpeg;base64,") + QString::fromLatin1(jpeg.toBase64());
}

} // namespace

PictureForm pictureForm(const QString &picture)
{
    if (picture.startsWith(QLatin1String("data:image")))
        return PictureForm::DataUrl;
    if (picture.startsWith(QLatin1String("http")))
        return PictureForm::WebAddress;
    return PictureForm::None;
}

std::optional<QByteArray> decodeStrictBase64(QStringView text)
{
    // Qt's strict mode still accepts unpadded input: only whole quartets are base64 here.
    if (text.size() % 4 != 0)
        return std::nullopt;
    // A character outside Latin-1 becomes "?", which the decoder refuses like any other.
    auto result = QByteArray::fromBase64Encoding(
        text.toLatin1(), QByteArray::Base64Encoding | QByteArray::AbortOnBase64DecodingErrors);
    if (!result)
        return std::nullopt;
    return std::move(result.decoded);
}

QImage decodePictureBytes(const QByteArray &bytes, QSize fillSize)
{
    if (bytes.isEmpty())
        return {};
    QBuffer buffer;
    buffer.setData(bytes);
    if (!buffer.open(QIODevice::ReadOnly))
        return {};
    const QByteArray format = QImageReader::imageFormat(&buffer);
    if (!isPictureFormat(format))
        return {};
    buffer.seek(0);
    QImageReader reader(&buffer, format);
    reader.setAutoDetectImageFormat(false);
    reader.setDecideFormatFromContent(false);
    reader.setAllocationLimit(kAllocationLimitMB);
    reader.setAutoTransform(true);
    const QSize size = reader.size();
    if (size.isValid()) {
        if (size.width() > kMaxSide || size.height() > kMaxSide)
            return {};
        QSize decoded = size;
        if (fillSize.isValid() && !fillSize.isEmpty() && size.width() > fillSize.width()
            && size.height() > fillSize.height()) {
            decoded = size.scaled(fillSize, Qt::KeepAspectRatioByExpanding);
            reader.setScaledSize(decoded);
        }
        // Refused here rather than by the reader's own limit, which logs a warning.
        if (qint64(decoded.width()) * decoded.height() * 4 > qint64(kAllocationLimitMB) << 20)
            return {};
    }
    QImage image;
    if (!reader.read(&image))
        return {};
    return image;
}

QByteArray readPictureFile(const QString &path)
{
    QFile input(path);
    if (!input.open(QIODevice::ReadOnly) || input.size() > kMaxPictureFileBytes)
        return {};
    // Read one byte more than allowed: a file that grew since size() is refused too.
    QByteArray bytes = input.read(kMaxPictureFileBytes + 1);
    if (bytes.size() > kMaxPictureFileBytes)
        return {};
    return bytes;
}

QImage decodeDataUrl(const QString &picture, QSize fillSize)
{
    QString text = picture;
    text.remove(QLatin1String("data:image/jpeg;base64,"));
    text.remove(QLatin1String("data:image/png;base64,"));
    const std::optional<QByteArray> bytes = decodeStrictBase64(text);
    if (!bytes)
        return {};
    return decodePictureBytes(*bytes, fillSize);
}

std::optional<QUrl> webPictureUrl(const QString &picture)
{
    if (pictureForm(picture) != PictureForm::WebAddress)
        return std::nullopt;
    QUrl url(picture, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty())
        return std::nullopt;
    // QUrl lower-cases the scheme; the prefix test above already read the raw text.
    if (url.scheme() != QLatin1String("http") && url.scheme() != QLatin1String("https"))
        return std::nullopt;
    // An address may carry a name and password; they are never sent anywhere.
    url.setUserInfo(QString());
    return url;
}

QString pictureImageId(const QString &picture)
{
    return QString::fromLatin1(
        picture.toUtf8().toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

QString pictureFromImageId(const QString &id)
{
    const auto decoded = QByteArray::fromBase64Encoding(
        id.toLatin1(), QByteArray::Base64UrlEncoding | QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return {};
    return QString::fromUtf8(*decoded);
}

QString PictureStrings::form(const QString &picture) const
{
    switch (pictureForm(picture)) {
    case PictureForm::DataUrl:
        return QStringLiteral("data");
    case PictureForm::WebAddress:
        return QStringLiteral("web");
    case PictureForm::None:
        break;
    }
    return QStringLiteral("none");
}

QString PictureStrings::imageSource(const QString &picture) const
{
    if (pictureForm(picture) == PictureForm::None)
        return {};
    return QStringLiteral("image://picture/") + pictureImageId(picture);
}

QString jpegPictureString(const QImage &image, int quality, qsizetype maxChars)
{
    if (image.isNull())
        return {};
    const QImage opaque = image.convertToFormat(QImage::Format_RGB32);
    const QByteArray jpeg = encodeJpeg(opaque, quality);
    if (jpeg.isEmpty())
        return {};
    QString picture = jpegDataUrl(jpeg);
    if (maxChars < 0)
        return picture;
    // The string grows about with the pixel count; aim a little below the limit and repeat
    // from the original, so no step compounds another's blur.
    QSize size = opaque.size();
    while (picture.size() > maxChars && (size.width() > 1 || size.height() > 1)) {
        const double factor = std::sqrt(double(maxChars) / double(picture.size())) * 0.9;
        size = QSize(
            std::max(1, int(size.width() * factor)), std::max(1, int(size.height() * factor)));
        const QImage scaled = opaque.scaled(size, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        size = scaled.size();
        const QByteArray smaller = encodeJpeg(scaled, quality);
        if (smaller.isEmpty())
            return {};
        picture = jpegDataUrl(smaller);
    }
    return picture.size() <= maxChars ? picture : QString();
}

} // namespace quorvina
