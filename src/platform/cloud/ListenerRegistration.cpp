/*
 * Ties a snapshot listener to a move-only handle that holds the listener's shared token and a weak
 * pointer to Core. remove() clears the token's flag and asks Core to drop the target; destruction
 * and move-assignment both call it. A moved-from handle has no token, so remove() on it does
 * nothing.
 */
#include "platform/cloud/ListenerRegistration.h"

#include "platform/cloud/detail/Access.h"
#include "platform/cloud/detail/Core.h"

namespace quorvina::cloud {

ListenerRegistration::~ListenerRegistration()
{
    remove();
}

ListenerRegistration::ListenerRegistration(ListenerRegistration &&other) noexcept
    : core_(std::move(other.core_)), token_(std::move(other.token_))
{ }

ListenerRegistration &ListenerRegistration::operator=(ListenerRegistration &&other) noexcept
{
    if (this != &other) {
        // Drops the listener this handle held first, so it does not stay registered with no handle
        // left to remove it.
        remove();
        core_ = std::move(other.core_);
        token_ = std::move(other.token_);
    }
    return *this;
}

void ListenerRegistration::remove()
{
    if (!token_)
        return;
    // First, so that a delivery already queued finds the listener gone.
    token_->active = false;
    // Weak: once the database is gone, only the flag is cleared.
    if (auto core = core_.lock())
        core->removeTarget(token_->targetId);
    // With the token gone, a second remove() returns at once.
    token_.reset();
    core_.reset();
}

bool ListenerRegistration::isActive() const
{
    // The token is shared, so active can turn false while this handle still holds it.
    return token_ && token_->active;
}

namespace detail {

// The members are private, so Core-side code builds registrations here, as Access is a friend.
ListenerRegistration Access::registration(
    std::weak_ptr<Core> core, std::shared_ptr<ListenerToken> token)
{
    ListenerRegistration r;
    r.core_ = std::move(core);
    r.token_ = std::move(token);
    return r;
}

} // namespace detail

} // namespace quorvina::cloud
