#pragma once

// The Auth gRPC service, and the check of the access token that every Documents and Presence
// call carries. Auth calls run on worker threads of their own, off gRPC's: sign-ins on a few
// (one may wait a little for an issuer's keys), refresh, sign-out and deletion on another, so
// they never wait behind a sign-in. Each kind has a bounded queue; a full one is answered at once.

#include "auth.grpc.pb.h"
#include "server/auth/AccessTokens.h"
#include "server/auth/AccountDeletion.h"
#include "server/auth/Accounts.h"
#include "server/auth/IdTokens.h"
#include "server/rpc/CallQueues.h"
#include "server/rules/Access.h"

#include <grpcpp/grpcpp.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_set>
#include <vector>

namespace quorvina::server::auth {

namespace v1 = ::quorvina::v1;

// Who is calling, from the call's "authorization: Bearer <access token>" metadata.
class Authenticator {
public:
    Authenticator(const AccessTokens &tokens, const Accounts &accounts,
        const std::vector<std::string> &administrators = {});
    // UNAUTHENTICATED with the reason when the call carries no valid token of a live session.
    // `claims`, when given, gets the token's session and expiry (streams are watched by them).
    grpc::Status authenticate(const grpc::ServerContextBase &context, rules::Caller *caller,
        AccessClaims *claims = nullptr) const;
    // Whether the session of an authenticated call still lives (it may end while the call
    // waits, by sign-out or account deletion).
    bool sessionLive(const AccessClaims &claims) const;
    // What a call of a session that has ended is told.
    static grpc::Status sessionEnded();

private:
    const AccessTokens &tokens_;
    const Accounts &accounts_;
    std::unordered_set<std::string> administrators_; // uids, and e-mail addresses in lower case
};

struct AuthWorkers {
    size_t signInThreads = 4;
    size_t maxQueued = 256; // per kind of call, beyond those running
};

class AuthService final {
public:
    AuthService(IdTokenVerifier &verifier, Accounts &accounts, const AccessTokens &tokens,
        const Authenticator &authenticator, AccountDeletion &deletion,
        std::chrono::seconds accessTokenLifetime, AuthWorkers workers = {});
    ~AuthService();

    // Later calls fail UNAVAILABLE; queued ones too. Sign-ins waiting for keys give up; waits
    // for the running calls.
    void stop();

    // Registers the service with the builder and its methods with the queues.
    void serve(grpc::ServerBuilder &builder, rpc::CallQueues &queues);

    rpc::ServerUnaryReactor *SignInWithIdToken(grpc::ServerContext *context,
        const v1::SignInWithIdTokenRequest *request, v1::Session *response);
    rpc::ServerUnaryReactor *Refresh(
        grpc::ServerContext *context, const v1::RefreshRequest *request, v1::Session *response);
    rpc::ServerUnaryReactor *SignOut(grpc::ServerContext *context,
        const v1::SignOutRequest *request, v1::SignOutResponse *response);
    rpc::ServerUnaryReactor *DeleteAccount(grpc::ServerContext *context,
        const v1::DeleteAccountRequest *request, v1::DeleteAccountResponse *response);

private:
    using Task = std::function<grpc::Status()>;
    struct Lane {
        const char *name;
        size_t maxQueued = 0;
        std::deque<std::pair<rpc::ServerUnaryReactor *, Task>> queue;
        std::condition_variable wake; // its own, so that a call wakes one of its workers only
        std::vector<std::thread> threads;
    };
    rpc::ServerUnaryReactor *run(grpc::ServerContext *context, Lane &lane, Task task);
    void workerLoop(Lane &lane);
    void fillSession(const IssuedSession &issued, v1::Session *session) const;

    v1::Auth::AsyncService service_;
    IdTokenVerifier &verifier_;
    Accounts &accounts_;
    const AccessTokens &tokens_;
    const Authenticator &authenticator_;
    AccountDeletion &deletion_;
    const std::chrono::seconds accessTokenLifetime_;

    std::mutex mutex_;
    bool stopping_ = false;
    Lane signIns_ {"sign-ins"};
    Lane sessions_ {"session calls"};
};

} // namespace quorvina::server::auth
