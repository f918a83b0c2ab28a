#include "platform/cloud/detail/Reconnect.h"

#include <QRandomGenerator>

#include <algorithm>

namespace quorvina::cloud::detail {

namespace {
// How often a pending reconnection looks at the connection.
constexpr int kCheckMs = 100;
} // namespace

Reconnector::Reconnector(int firstBackoffMs, int maxBackoffMs, std::function<bool()> connectionUp,
    std::function<void()> reopen)
    : firstBackoffMs_(firstBackoffMs), maxBackoffMs_(maxBackoffMs),
      connectionUp_(std::move(connectionUp)), reopen_(std::move(reopen))
{
    check_.setInterval(kCheckMs);
    QObject::connect(&check_, &QTimer::timeout, &check_, [this] { check(); });
}

void Reconnector::schedule()
{
    backoffMs_ = backoffMs_ == 0 ? firstBackoffMs_ : std::min(backoffMs_ * 2, maxBackoffMs_);
    // Jitter, so that the clients of a restarted server do not all come back at once.
    delayMs_ = int(backoffMs_ * (0.8 + 0.4 * QRandomGenerator::global()->generateDouble()));
    since_.start();
    check_.start();
}

int Reconnector::remainingMs() const
{
    if (!check_.isActive())
        return 0;
    return std::max(0, delayMs_ - int(since_.elapsed()));
}

void Reconnector::check()
{
    if (since_.elapsed() < delayMs_ && connectionUp_())
        return;
    check_.stop();
    reopen_();
}

} // namespace quorvina::cloud::detail
