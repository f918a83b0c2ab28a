#pragma once

#include <QElapsedTimer>
#include <QTimer>

#include <functional>

namespace quorvina::cloud::detail {

// When to reopen a stream that ended. While the connection is down: after a moment, because the
// new stream waits for gRPC to reconnect (which it retries about every second, with jitter)
// rather than failing fast, so no back-off of ours adds to gRPC's. While the connection is up
// (the server itself ended the stream, e.g. on its way down): after a growing, jittered
// back-off that is cut short as soon as the connection drops. Main thread only.
class Reconnector {
public:
    Reconnector(int firstBackoffMs, int maxBackoffMs, std::function<bool()> connectionUp,
        std::function<void()> reopen);

    void schedule(); // a stream ended
    void succeeded() { backoffMs_ = 0; } // a stream is up: the next failure starts afresh
    void cancel() { check_.stop(); }
    bool isPending() const { return check_.isActive(); }
    int remainingMs() const;

private:
    void check();

    const int firstBackoffMs_;
    const int maxBackoffMs_;
    const std::function<bool()> connectionUp_;
    const std::function<void()> reopen_;
    QTimer check_;
    QElapsedTimer since_;
    int backoffMs_ = 0;
    int delayMs_ = 0;
};

} // namespace quorvina::cloud::detail
