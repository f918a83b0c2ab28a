#pragma once

#include <memory>

namespace quorvina::cloud {

namespace detail {
class Core;
struct Access;
struct ListenerToken;
} // namespace detail

// Keeps a snapshot listener alive. Destroying it or calling remove() stops the listener: no
// event is delivered after that, not even one that was already queued.
class [[nodiscard]] ListenerRegistration {
public:
    ListenerRegistration() = default;
    ~ListenerRegistration();
    ListenerRegistration(ListenerRegistration &&other) noexcept;
    ListenerRegistration &operator=(ListenerRegistration &&other) noexcept;
    ListenerRegistration(const ListenerRegistration &) = delete;
    ListenerRegistration &operator=(const ListenerRegistration &) = delete;

    void remove();
    // False after remove(), and after the listener failed (its callback got the error).
    bool isActive() const;

private:
    std::weak_ptr<detail::Core> core_;
    std::shared_ptr<detail::ListenerToken> token_;
    friend struct detail::Access;
};

} // namespace quorvina::cloud
