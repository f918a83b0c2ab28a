#pragma once

// Deleting an account removes its auth account (accounts.db) and its user document (the
// document storage) together. The two files cannot share a transaction, so the deletion rolls
// forward: one transaction of accounts.db ends every session, removes the account and records
// the deletion; then the document is deleted through the storage (listeners see it go); then
// the record is dropped. A deletion cut short (a crash, a storage failure) is finished at the
// next start, so no account ever outlives its deletion half done.

#include <grpcpp/support/status.h>

#include <string>

namespace quorvina::server {

class Storage;

namespace auth {

class Accounts;

class AccountDeletion {
public:
    AccountDeletion(Accounts &accounts, Storage &storage) : accounts_(accounts), storage_(storage)
    { }

    // Blocks until the document delete has been committed or has failed. Refused (nothing
    // changes) while a ban of the user is in force, which a new account would shed. Throws what
    // Accounts throws when its first step fails, and then nothing has changed either. Once that
    // step is done the account is gone for good: a failed document delete is logged and left to
    // the next start.
    grpc::Status run(const std::string &uid);
    // Finishes the deletions that an earlier run left unfinished; false when one fails again.
    bool finishPending();

private:
    grpc::Status deleteDocument(const std::string &uid);

    Accounts &accounts_;
    Storage &storage_;
};

} // namespace auth
} // namespace quorvina::server
