#pragma once

#include <functional>
#include <memory>
#include <utility>

namespace quorvina::auth {

// Shared by a registration and the deliveries of its listener, on the main thread.
struct ListenerHandle {
    bool active = true;
    std::function<void()> detach; // tells the owner; set by it, may outlive it harmlessly
};

// Keeps a listener of the auth or presence client alive. Destroying it or calling remove()
// stops the listener: nothing is delivered after that, not even an event already queued.
class [[nodiscard]] Registration {
public:
    Registration() = default;
    explicit Registration(std::shared_ptr<ListenerHandle> handle) : handle_(std::move(handle)) { }
    ~Registration() { remove(); }
    Registration(Registration &&other) noexcept : handle_(std::move(other.handle_)) { }
    Registration &operator=(Registration &&other) noexcept
    {
        if (this != &other) {
            remove();
            handle_ = std::move(other.handle_);
        }
        return *this;
    }
    Registration(const Registration &) = delete;
    Registration &operator=(const Registration &) = delete;

    void remove()
    {
        const std::shared_ptr<ListenerHandle> handle = std::exchange(handle_, nullptr);
        if (!handle || !handle->active)
            return;
        handle->active = false;
        if (auto detach = std::exchange(handle->detach, nullptr))
            detach();
    }
    // False after remove(), and after the listener failed (its callback got the error).
    bool isActive() const { return handle_ && handle_->active; }

private:
    std::shared_ptr<ListenerHandle> handle_;
};

} // namespace quorvina::auth
