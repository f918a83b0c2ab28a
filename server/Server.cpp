#include "server/Server.h"

#include "server/DocumentService.h"
#include "server/listen/Registry.h"
#include "server/storage/Storage.h"

#include <grpcpp/grpcpp.h>

#include <chrono>
#include <mutex>

namespace quorvina::server {

namespace {
constexpr int kMaxMessageBytes = 64 << 20; // a commit of many documents of up to 1 MiB each
}

struct Server::Impl {
    std::unique_ptr<Storage> storage;
    std::unique_ptr<Registry> registry;
    std::unique_ptr<DocumentService> service;
    std::unique_ptr<grpc::Server> grpcServer;
    int port = 0;
    std::mutex mutex;
    bool stopped = false;

    ~Impl()
    {
        // The gRPC server goes first: it still calls into the service and the registry.
        grpcServer.reset();
        if (storage)
            storage->stop();
        service.reset();
        registry.reset();
        storage.reset();
    }
};

std::unique_ptr<Server> Server::start(const ServerOptions &options, std::string *error)
{
    std::string ignored;
    if (!error)
        error = &ignored;
    auto impl = std::make_unique<Impl>();
    impl->storage = Storage::open(options.dataDir, error);
    if (!impl->storage)
        return nullptr;
    impl->registry = std::make_unique<Registry>(*impl->storage);
    impl->storage->setObserver(impl->registry.get());
    SinkLimits limits;
    limits.maxEvents = options.maxQueuedListenEvents;
    impl->service = std::make_unique<DocumentService>(*impl->storage, *impl->registry, limits);

    grpc::ServerBuilder builder;
    if (!options.listenAddress.empty())
        builder.AddListeningPort(
            options.listenAddress, grpc::InsecureServerCredentials(), &impl->port);
    builder.RegisterService(impl->service.get());
    builder.SetMaxReceiveMessageSize(kMaxMessageBytes);
    impl->grpcServer = builder.BuildAndStart();
    if (!impl->grpcServer || (!options.listenAddress.empty() && impl->port == 0)) {
        *error = "cannot listen on " + options.listenAddress;
        impl->grpcServer.reset();
        return nullptr;
    }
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

int Server::port() const
{
    return impl_->port;
}

std::string Server::devIdentityIssuer() const
{
    return {};
}

void Server::shutdown()
{
    std::lock_guard lock(impl_->mutex);
    if (impl_->stopped)
        return;
    impl_->stopped = true;
    impl_->service->stopAccepting();
    impl_->registry->closeAll(
        grpc::Status(grpc::StatusCode::UNAVAILABLE, "the server is shutting down"));
    // Running calls finish (queued commits still reach the disk); then gRPC cancels whatever
    // is left and drops idle connections at once instead of waiting for clients to hang up.
    impl_->service->waitIdle(std::chrono::seconds(5));
    impl_->grpcServer->Shutdown(std::chrono::system_clock::now());
    impl_->grpcServer->Wait();
    impl_->storage->stop();
}

} // namespace quorvina::server
