#include "server/Server.h"

#include "server/auth/AccessTokens.h"
#include "server/auth/AccountDeletion.h"
#include "server/auth/Accounts.h"
#include "server/auth/AuthService.h"
#include "server/auth/IdTokens.h"
#include "server/auth/StreamSessions.h"
#include "server/DataFolder.h"
#include "server/DocumentService.h"
#include "server/identity/DevIdentityProvider.h"
#include "server/listen/Registry.h"
#include "server/presence/PresenceService.h"
#include "server/presence/PresenceStore.h"
#include "server/rpc/CallQueues.h"
#include "server/storage/Storage.h"
#include "server/Transport.h"

#include <absl/synchronization/mutex.h>
#include <grpcpp/grpcpp.h>

#include <chrono>
#include <mutex>
#include <optional>

namespace quorvina::server {

namespace {
constexpr int kMaxMessageBytes = 64 << 20; // a commit of many documents of up to 1 MiB each
constexpr const char *kDevClientId = "quorvina-dev";
} // namespace

struct Server::Impl {
    std::unique_ptr<DataFolderLock> folder; // first: released after every store closed
    std::unique_ptr<Storage> storage;
    std::unique_ptr<Registry> registry;
    std::unique_ptr<auth::AccessTokens> tokens;
    std::unique_ptr<auth::Accounts> accounts;
    std::unique_ptr<auth::StreamSessions> streams;
    std::unique_ptr<auth::AccountDeletion> deletion;
    std::unique_ptr<identity::DevIdentityProvider> devIdentity;
    std::unique_ptr<auth::IdTokenVerifier> verifier;
    std::unique_ptr<auth::Authenticator> authenticator;
    std::unique_ptr<auth::AuthService> authService;
    std::unique_ptr<PresenceStore> presence;
    std::unique_ptr<PresenceService> presenceService;
    std::unique_ptr<DocumentService> service;
    std::unique_ptr<rpc::CallQueues> queues; // after grpcServer: drained once it has shut down
    std::unique_ptr<grpc::Server> grpcServer;
    int port = 0;
    std::mutex mutex;
    bool stopped = false;

    ~Impl()
    {
        // The gRPC server goes first: it still calls into the services and the registry.
        if (authService)
            authService->stop();
        grpcServer.reset();
        queues.reset();
        if (storage)
            storage->stop();
        service.reset();
        presenceService.reset();
        authService.reset();
        registry.reset();
        storage.reset();
    }
};

std::unique_ptr<Server> Server::start(const ServerOptions &options, std::string *error)
{
    // gRPC locks with absl's Mutex, which in this build of absl keeps a lock-order graph under
    // one global lock: a cost on every lock of every stream write.
    absl::SetMutexDeadlockDetectionMode(absl::OnDeadlockCycle::kIgnore);
    std::string ignored;
    if (!error)
        error = &ignored;
    std::optional<ListenAddress> address;
    std::shared_ptr<grpc::ServerCredentials> credentials;
    if (!options.listenAddress.empty()) {
        credentials = listenCredentials(options, &address.emplace(), error);
        if (!credentials)
            return nullptr;
    }
    auto impl = std::make_unique<Impl>();
    impl->folder = openDataFolder(options.dataDir, options.quickCheckDatabases, error);
    if (!impl->folder)
        return nullptr;
    impl->storage = Storage::open(options.dataDir, error);
    if (!impl->storage)
        return nullptr;
    impl->registry = std::make_unique<Registry>(*impl->storage, options.logDelivery);
    impl->storage->setObserver(impl->registry.get());

    impl->tokens = auth::AccessTokens::open(options.dataDir / "server.key", error);
    if (!impl->tokens)
        return nullptr;
    impl->accounts
        = auth::Accounts::open(options.dataDir / "accounts.db", options.sessionLifetime, error);
    if (!impl->accounts)
        return nullptr;
    impl->streams = std::make_unique<auth::StreamSessions>(*impl->tokens, *impl->accounts);
    impl->accounts->onSessionsEnded(
        [streams = impl->streams.get()](const std::string &uid, const std::string &session) {
            streams->endSessions(uid, session);
        });
    impl->deletion = std::make_unique<auth::AccountDeletion>(*impl->accounts, *impl->storage);
    // A deletion cut short last time is finished before anyone can read the document again.
    try {
        impl->deletion->finishPending();
    } catch (const std::exception &e) {
        *error = std::string("finishing an account deletion: ") + e.what();
        return nullptr;
    }

    const std::string audience = !options.oauthClientId.empty() ? options.oauthClientId
        : options.devIdentity                                   ? std::string(kDevClientId)
                                                                : std::string();
    std::vector<auth::IssuerSetting> oidc;
    for (const auto &issuer : options.oidcIssuers)
        oidc.push_back({issuer.issuer, issuer.clientId});
    auto trusted = auth::trustedIssuers(options.oauthClientId, options.googleKeysUrl, oidc, error);
    if (!trusted)
        return nullptr;
    std::vector<auth::TrustedIssuer> issuers = std::move(*trusted);
    if (options.devIdentity) {
        identity::DevIdentityOptions devOptions;
        devOptions.address = options.devIdentityAddress;
        devOptions.clientId = audience;
        devOptions.keyFile = options.dataDir / "dev-identity.key";
        auth::Accounts *accounts = impl->accounts.get();
        devOptions.knownAccounts = [accounts] {
            std::vector<identity::DevAccount> known;
            try {
                for (auto &account : accounts->accountsOf(auth::kDevelopmentProvider, 20))
                    known.push_back({account.email, account.displayName, account.photoUrl});
            } catch (const std::exception &) {
                // The chooser still offers the form.
            }
            return known;
        };
        impl->devIdentity = identity::DevIdentityProvider::start(devOptions, error);
        if (!impl->devIdentity)
            return nullptr;
        issuers.push_back({{impl->devIdentity->issuer()}, audience, auth::kDevelopmentProvider,
            impl->devIdentity->keys()});
    }
    impl->verifier
        = std::make_unique<auth::IdTokenVerifier>(std::move(issuers), options.idTokenKeyWait);
    impl->authenticator = std::make_unique<auth::Authenticator>(
        *impl->tokens, *impl->accounts, options.administrators);
    auth::AuthWorkers workers;
    workers.maxQueued = options.maxQueuedAuthCalls;
    impl->authService = std::make_unique<auth::AuthService>(*impl->verifier, *impl->accounts,
        *impl->tokens, *impl->authenticator, *impl->deletion,
        std::min(options.accessTokenLifetime, auth::AccessTokens::kMaxLifetime), workers);

    impl->presence = PresenceStore::open(options.dataDir / "presence.db", error);
    if (!impl->presence)
        return nullptr;
    impl->presenceService
        = std::make_unique<PresenceService>(*impl->presence, *impl->authenticator, *impl->streams);

    SinkLimits limits;
    limits.maxEvents = options.maxQueuedListenEvents;
    limits.partBytes = options.listenEventPartBytes;
    impl->service = std::make_unique<DocumentService>(
        *impl->storage, *impl->registry, limits, *impl->authenticator, *impl->streams);

    grpc::ServerBuilder builder;
    if (address)
        builder.AddListeningPort(options.listenAddress, credentials, &impl->port);
    // gRPC shares ports by default: a second server on the same port would quietly take part
    // of the connections.
    builder.AddChannelArgument(GRPC_ARG_ALLOW_REUSEPORT, 0);
    impl->queues = std::make_unique<rpc::CallQueues>(builder, options.completionQueues);
    impl->queues->addStreamQueues(impl->registry->streamQueues());
    impl->service->serve(builder, *impl->queues);
    impl->authService->serve(builder, *impl->queues);
    impl->presenceService->serve(builder, *impl->queues);
    builder.SetMaxReceiveMessageSize(kMaxMessageBytes);
    // A client that stops answering pings (a frozen or vanished machine) is cut off within
    // about twice the keep-alive, which ends its presence stream and writes its on-disconnect
    // values. Quiet presence streams carry no data, so pings must not wait for any.
    const int keepAliveMs = static_cast<int>(
        std::max<std::chrono::milliseconds::rep>(options.presenceKeepAlive.count(), 100));
    builder.AddChannelArgument(GRPC_ARG_KEEPALIVE_TIME_MS, keepAliveMs);
    builder.AddChannelArgument(GRPC_ARG_KEEPALIVE_TIMEOUT_MS, keepAliveMs);
    builder.AddChannelArgument(GRPC_ARG_KEEPALIVE_PERMIT_WITHOUT_CALLS, 1);
    builder.AddChannelArgument(GRPC_ARG_HTTP2_MAX_PINGS_WITHOUT_DATA, 0);
    // Clients' own keep-alive pings (every 30 s or so) must not count as abuse.
    builder.AddChannelArgument(GRPC_ARG_HTTP2_MIN_RECV_PING_INTERVAL_WITHOUT_DATA_MS, 5000);
    impl->grpcServer = builder.BuildAndStart();
    if (!impl->grpcServer || (address && impl->port == 0)) {
        const std::string why = address ? bindFailure(*address) : std::string();
        *error = "cannot listen on " + options.listenAddress + ": "
            + (why.empty() ? "gRPC could not start on it" : why);
        impl->grpcServer.reset();
        return nullptr;
    }
    impl->queues->start();
    return std::unique_ptr<Server>(new Server(std::move(impl)));
}

Server::Server(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) { }

Server::~Server()
{
    shutdown();
}

std::shared_ptr<grpc::Channel> Server::inProcessChannel()
{
    grpc::ChannelArguments arguments;
    arguments.SetMaxReceiveMessageSize(-1);
    arguments.SetMaxSendMessageSize(kMaxMessageBytes);
    return impl_->grpcServer->InProcessChannel(arguments);
}

std::shared_ptr<grpc::Channel> Server::inProcessChannel(
    std::vector<std::unique_ptr<grpc::experimental::ClientInterceptorFactoryInterface>>
        interceptors)
{
    grpc::ChannelArguments arguments;
    arguments.SetMaxReceiveMessageSize(-1);
    arguments.SetMaxSendMessageSize(kMaxMessageBytes);
    return impl_->grpcServer->experimental().InProcessChannelWithInterceptors(
        arguments, std::move(interceptors));
}

int Server::port() const
{
    return impl_->port;
}

std::string Server::devIdentityIssuer() const
{
    return impl_->devIdentity ? impl_->devIdentity->issuer() : std::string();
}

void Server::shutdown()
{
    std::lock_guard lock(impl_->mutex);
    if (impl_->stopped)
        return;
    impl_->stopped = true;
    impl_->service->stopAccepting();
    impl_->authService->stop();
    impl_->registry->closeAll(
        grpc::Status(grpc::StatusCode::UNAVAILABLE, "the server is shutting down"));
    // Every client is disconnected now, so their on-disconnect values are written.
    impl_->presenceService->closeAll(
        grpc::Status(grpc::StatusCode::UNAVAILABLE, "the server is shutting down"));
    // Running calls finish (queued commits still reach the disk); then gRPC cancels whatever
    // is left and drops idle connections at once instead of waiting for clients to hang up.
    impl_->service->waitIdle(std::chrono::seconds(5));
    impl_->grpcServer->Shutdown(std::chrono::system_clock::now());
    impl_->grpcServer->Wait();
    impl_->queues->shutdown();
    impl_->streams->stop();
    impl_->storage->stop();
    impl_->devIdentity.reset();
}

} // namespace quorvina::server
