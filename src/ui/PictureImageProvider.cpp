/*
 * Serves pictures asynchronously through PictureResponse objects. requestPicture creates a
 * response and hands its shared Link to the loader singleton. The loader answers from a
 * process-wide cache keyed by picture string and fill size, decodes data URLs on its own
 * two-thread pool, or fetches web addresses on the application thread and then decodes the bytes
 * on the pool. Every path ends in Link::finish, which hands the image to the response at most
 * once. cancel() and the destructor clear the link's back pointer, so late work drops its result
 * instead of touching a dead response.
 */
#include "ui/PictureImageProvider.h"

#include "ui/PictureString.h"

#include <QCache>
#include <QCoreApplication>
#include <QCryptographicHash>
#include <QMutex>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QQmlEngine>
#include <QThread>
#include <QThreadPool>

namespace quorvina {

namespace {

// A picture's bytes are small (the writers' JPEG quality keeps them so); a reply larger than
// this is no avatar.
constexpr qint64 kMaxDownloadBytes = 16 * 1024 * 1024;
constexpr int kTransferTimeoutMs = 30'000;
constexpr int kMaxRedirects = 5;
// The budget is counted in kilobytes, because insert charges each image sizeInBytes / 1024: about
// 48 MiB of decoded pixels.
constexpr qsizetype kCacheKilobytes = 48 * 1024;

class PictureCache {
public:
    // SHA-256 of the UTF-8 picture string followed by "WxH" of the fill size. A 64x64 request adds
    // "64x64", so one picture wanted at two sizes takes two entries.
    static QByteArray key(const QString &picture, QSize fillSize)
    {
        QCryptographicHash hash(QCryptographicHash::Sha256);
        hash.addData(picture.toUtf8());
        hash.addData(
            QByteArray::number(fillSize.width()) + 'x' + QByteArray::number(fillSize.height()));
        return hash.result();
    }

    QImage find(const QByteArray &key)
    {
        QMutexLocker lock(&mutex_);
        // The image is returned by value while the lock is held, because the pointer may be
        // evicted as soon as the lock is released.
        const QImage *image = cache_.object(key);
        return image ? *image : QImage();
    }

    void insert(const QByteArray &key, const QImage &image)
    {
        QMutexLocker lock(&mutex_);
        // The cost is at least 1 so tiny images still count against the budget. QCache owns the
        // new copy and may evict older entries to fit it.
        cache_.insert(key, new QImage(image), qMax<qsizetype>(1, image.sizeInBytes() / 1024));
    }

    void clear()
    {
        QMutexLocker lock(&mutex_);
        cache_.clear();
    }

private:
    QMutex mutex_;
    QCache<QByteArray, QImage> cache_ {kCacheKilobytes};
};

PictureCache &cache()
{
    static PictureCache instance;
    return instance;
}

// The decoding and download work of every provider, on the application's thread and a small
// pool of its own.
class PictureLoader : public QObject {
public:
    static PictureLoader *instance()
    {
        static QPointer<PictureLoader> loader;
        static QMutex mutex;
        QMutexLocker lock(&mutex);
        // Without a QCoreApplication this returns null, and callers fail the load. The QPointer
        // empties when the application deletes its child loader.
        if (!loader && QCoreApplication::instance()) {
            loader = new PictureLoader;
            // The move comes before setParent, since a parent and its child must live on the same
            // thread.
            loader->moveToThread(QCoreApplication::instance()->thread());
            loader->setParent(QCoreApplication::instance());
        }
        return loader;
    }

    // Blocks until queued decodes end, so none of them runs after the loader is gone.
    ~PictureLoader() override { pool_.waitForDone(); }

    void load(
        const std::shared_ptr<PictureResponse::Link> &link, const QString &picture, QSize fillSize)
    {
        const QByteArray key = PictureCache::key(picture, fillSize);
        // A cache hit finishes synchronously, inside the request, before the caller can connect to
        // finished().
        if (const QImage cached = cache().find(key); !cached.isNull()) {
            link->finish(cached);
            return;
        }
        switch (pictureForm(picture)) {
        case PictureForm::DataUrl:
            // Decoding waits in the pool; a cancel in the meantime skips the decode entirely.
            pool_.start([link, picture, fillSize, key] {
                if (link->cancelled())
                    return;
                const QImage image = decodeDataUrl(picture, fillSize);
                if (!image.isNull())
                    cache().insert(key, image);
                link->finish(image);
            });
            return;
        case PictureForm::WebAddress:
            if (const auto url = webPictureUrl(picture)) {
                // Queued so that fetch always runs on the loader's thread, where the network
                // manager lives, whichever thread called load.
                QMetaObject::invokeMethod(
                    this,
                    [this, link, url = *url, fillSize, key] { fetch(link, url, fillSize, key); },
                    Qt::QueuedConnection);
                return;
            }
            break;
        case PictureForm::None:
            break;
        }
        // An unknown form, or a web address that yields no usable URL, finishes at once with a
        // null image, which marks a failure.
        link->finish(QImage());
    }

private:
    PictureLoader() { pool_.setMaxThreadCount(2); }

    QNetworkAccessManager *network()
    {
        if (!network_) {
            // The manager is created on the first fetch and parented to the loader, so it shares
            // the loader's thread and lifetime.
            network_ = new QNetworkAccessManager(this);
            // No cookie jar entries are ever read or stored for pictures (see the request).
            network_->setRedirectPolicy(QNetworkRequest::UserVerifiedRedirectPolicy);
        }
        return network_;
    }

    static bool redirectAllowed(const QUrl &from, const QUrl &to)
    {
        if (to.scheme() != QLatin1String("http") && to.scheme() != QLatin1String("https"))
            return false;
        if (!to.userInfo().isEmpty() || to.host().isEmpty())
            return false;
        return !(from.scheme() == QLatin1String("https") && to.scheme() == QLatin1String("http"));
    }

    void fetch(const std::shared_ptr<PictureResponse::Link> &link, const QUrl &url, QSize fillSize,
        const QByteArray &key)
    {
        if (link->cancelled())
            return;
        QNetworkRequest request(url);
        request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
        request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
        request.setAttribute(
            QNetworkRequest::AuthenticationReuseAttribute, QNetworkRequest::Manual);
        request.setAttribute(
            QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::UserVerifiedRedirectPolicy);
        request.setMaximumRedirectsAllowed(kMaxRedirects);
        request.setTransferTimeout(kTransferTimeoutMs);
        // The request sets no cookie jar, no reused credentials and its own redirect check, with
        // at most 5 hops and a 30 s stall limit.
        QNetworkReply *reply = network()->get(request);

        connect(reply, &QNetworkReply::redirected, reply, [reply](const QUrl &target) {
            // A relative Location is resolved against the reply's current URL before it is
            // checked.
            const QUrl resolved = reply->url().resolved(target);
            if (redirectAllowed(reply->url(), resolved))
                emit reply->redirectAllowed();
            else
                reply->abort();
        });
        connect(reply, &QNetworkReply::downloadProgress, reply,
            [reply, link](qint64 received, qint64 total) {
                // Aborts on cancel, or once more than 16 MiB has arrived or is announced. An
                // unknown total is -1 and never trips the check.
                if (link->cancelled() || received > kMaxDownloadBytes || total > kMaxDownloadBytes)
                    reply->abort();
            });
        connect(reply, &QNetworkReply::finished, this, [this, reply, link, fillSize, key] {
            reply->deleteLater();
            // An abort from either handler above also ends here as an error, so the response fails
            // with a null image.
            if (reply->error() != QNetworkReply::NoError || link->cancelled()) {
                link->finish(QImage());
                return;
            }
            // The bytes are read on the application thread, and the decoding goes to the pool.
            const QByteArray bytes = reply->readAll();
            pool_.start([link, bytes, fillSize, key] {
                if (link->cancelled())
                    return;
                const QImage image = decodePictureBytes(bytes, fillSize);
                if (!image.isNull())
                    cache().insert(key, image);
                link->finish(image);
            });
        });
    }

    QThreadPool pool_;
    QNetworkAccessManager *network_ = nullptr;
};

} // namespace

// True once the response pointer is null: after a cancel, a finish or destruction.
bool PictureResponse::Link::cancelled()
{
    QMutexLocker lock(&mutex);
    return response == nullptr;
}

void PictureResponse::Link::finish(const QImage &image)
{
    QMutexLocker lock(&mutex);
    PictureResponse *response = this->response;
    if (!response)
        return;
    // The pointer is cleared before the response is filled, so a second finish or a late cancel
    // finds it null and does nothing.
    this->response = nullptr;
    response->image_ = image;
    response->failed_ = image.isNull();
    response->finished_ = true;
    // Still under the lock, so the response cannot be destroyed while it signals.
    emit response->finished();
}

PictureResponse::PictureResponse() : link_(std::make_shared<Link>())
{
    // The back pointer is valid until the destructor, cancel() or finish clears it under the
    // mutex.
    link_->response = this;
}

PictureResponse::~PictureResponse()
{
    QMutexLocker lock(&link_->mutex);
    // Work still in flight holds the Link through its shared_ptr and sees the response as
    // cancelled from now on.
    link_->response = nullptr;
}

bool PictureResponse::isFinished()
{
    QMutexLocker lock(&link_->mutex);
    return finished_;
}

QQuickTextureFactory *PictureResponse::textureFactory() const
{
    // After a failure or a cancel, image_ is null.
    return QQuickTextureFactory::textureFactoryForImage(image_);
}

QString PictureResponse::errorString() const
{
    return failed_ ? QStringLiteral("no picture") : QString();
}

void PictureResponse::cancel()
{
    {
        QMutexLocker lock(&link_->mutex);
        // Already finished or cancelled: nothing more happens, so finished() is emitted only once.
        if (!link_->response)
            return;
        link_->response = nullptr;
        failed_ = true;
        finished_ = true;
    }
    // Whoever waits for the response deletes it on finished(), also after a cancel.
    emit finished();
}

QQuickImageResponse *PictureImageProvider::requestImageResponse(
    const QString &id, const QSize &requestedSize)
{
    return requestPicture(pictureFromImageId(id), requestedSize);
}

PictureResponse *PictureImageProvider::requestPicture(const QString &picture, const QSize &fillSize)
{
    auto *response = new PictureResponse;
    // With no application object there is no loader, and the response fails immediately but still
    // emits finished().
    if (PictureLoader *loader = PictureLoader::instance())
        loader->load(response->link_, picture, fillSize);
    else
        response->link_->finish(QImage());
    return response;
}

PictureImageProvider *PictureImageProvider::of(QQmlEngine *engine)
{
    if (!engine)
        return nullptr;
    // Null when no provider, or one of another type, is registered under the id.
    return dynamic_cast<PictureImageProvider *>(engine->imageProvider(QLatin1String(providerId)));
}

void PictureImageProvider::clearCache()
{
    cache().clear();
}

void registerImageProviders(QQmlEngine &engine)
{
    // A provider already registered under the id is kept, and the new one is not added.
    if (engine.imageProvider(QLatin1String(PictureImageProvider::providerId)))
        return;
    // Created here, on the application's thread, before any load can ask for it.
    PictureLoader::instance();
    engine.addImageProvider(
        QLatin1String(PictureImageProvider::providerId), new PictureImageProvider);
}

} // namespace quorvina
