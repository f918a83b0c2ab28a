#pragma once

#include <QImage>
#include <QQuickImageProvider>
#include <QRecursiveMutex>
#include <QSize>
#include <QString>

#include <memory>

class QQmlEngine;

namespace quorvina {

// Adds the picture provider to `engine` (once; later calls do nothing).
void registerImageProviders(QQmlEngine &engine);

// One picture load. Finishes exactly once: with the image, with an error, or at cancel().
// Finishing may happen on any thread; connect with a queued connection.
class PictureResponse : public QQuickImageResponse {
    Q_OBJECT
public:
    ~PictureResponse() override;

    QQuickTextureFactory *textureFactory() const override;
    QString errorString() const override;
    void cancel() override;

    // After finished(): the picture, or null when it failed or was cancelled.
    QImage image() const { return image_; }
    // A cached picture finishes inside the request, before anyone could connect.
    bool isFinished();

    // Shared with the work in flight, which may outlive the response.
    struct Link {
        // Hands the result over, unless the response was cancelled or destroyed meanwhile.
        void finish(const QImage &image);
        bool cancelled();

        QRecursiveMutex mutex;
        PictureResponse *response = nullptr; // null once cancelled, finished or destroyed
    };

private:
    friend class PictureImageProvider;
    PictureResponse();

    std::shared_ptr<Link> link_;
    QImage image_;
    bool failed_ = false;
    bool finished_ = false;
};

// "image://picture/<id>" for every avatar, banner and icon. A data URL decodes on a worker
// thread; a web address loads over http(s) with no cookies, cached credentials or user info,
// and only through http(s) redirects; the bytes then decode by decodePictureBytes. Decoded
// pictures are kept in one bounded cache shared by every engine.
class PictureImageProvider : public QQuickAsyncImageProvider {
public:
    static constexpr const char *providerId = "picture";

    PictureImageProvider() = default;

    // `id` is pictureImageId(picture string).
    QQuickImageResponse *requestImageResponse(
        const QString &id, const QSize &requestedSize) override;

    // The same for C++ items, with the picture string itself.
    PictureResponse *requestPicture(const QString &picture, const QSize &fillSize);

    // The provider registered on `engine`, if any.
    static PictureImageProvider *of(QQmlEngine *engine);

    // Drops every cached picture (tests, memory pressure).
    static void clearCache();
};

} // namespace quorvina
