/*
 * Forwards the public database API to a shared Core, which this object creates and which the
 * references, batches and registrations it hands out also hold. collection() and document() check
 * the path here and pass any error into the reference they build instead of failing at once. The
 * token setters and the two token notifications go straight to Core.
 */
#include "platform/cloud/DocumentDatabase.h"

#include "platform/cloud/detail/Access.h"
#include "platform/cloud/detail/Core.h"

namespace quorvina::cloud {

using detail::Access;

// Sets only the mode and its own field; everything else keeps its default, such as the 30-second
// call timeout.
DatabaseOptions DatabaseOptions::embedded(const QString &dataDir)
{
    DatabaseOptions o;
    o.mode = Mode::Embedded;
    o.dataDir = dataDir;
    return o;
}

DatabaseOptions DatabaseOptions::remote(const QString &serverAddress, const QString &caFile)
{
    DatabaseOptions o;
    o.mode = Mode::Remote;
    o.serverAddress = serverAddress;
    o.caFile = caFile;
    return o;
}

// Shared, because each reference built here receives core_ and registrations keep a weak pointer
// to it.
DocumentDatabase::DocumentDatabase(const DatabaseOptions &options, QObject *parent)
    : QObject(parent), core_(std::make_shared<detail::Core>(options))
{ }

DocumentDatabase::~DocumentDatabase()
{
    // Core can outlive this object through the references that hold it, so it is shut down
    // explicitly here rather than left to the last owner.
    core_->shutdown();
}

Error DocumentDatabase::startupError() const
{
    return core_->startupError();
}

CollectionReference DocumentDatabase::collection(const QString &path) const
{
    QStringList segments;
    Error error;
    // When parse fails, its own error stands. When it succeeds, the segment count decides: "users"
    // (1) is a collection, while "users/abc" (2) gets the error.
    if (paths::parse(path, &segments, &error) && segments.size() % 2 == 0)
        error = paths::invalidPath(
            path, QStringLiteral("a collection path has an odd number of segments"));
    return Access::collection(core_, path, error);
}

DocumentReference DocumentDatabase::document(const QString &path) const
{
    QStringList segments;
    Error error;
    // The reverse rule: "users/abc" (2) is a document, while "users" (1) gets the error.
    if (paths::parse(path, &segments, &error) && segments.size() % 2 != 0)
        error = paths::invalidPath(
            path, QStringLiteral("a document path has an even number of segments"));
    return Access::document(core_, path, error);
}

WriteBatch DocumentDatabase::batch() const
{
    return Access::batch(core_);
}

void DocumentDatabase::setAccessTokenProvider(AccessTokenProvider provider)
{
    core_->setTokenProvider(std::move(provider));
}

void DocumentDatabase::setAccessTokenRefresher(AccessTokenRefresher refresher)
{
    core_->setTokenRefresher(std::move(refresher));
}

void DocumentDatabase::accessTokenChanged()
{
    core_->reopenStream();
}

void DocumentDatabase::accessTokenRefreshed()
{
    core_->renewStreamToken();
}

QString DocumentDatabase::developmentIssuer() const
{
    return core_->developmentIssuer();
}

} // namespace quorvina::cloud
