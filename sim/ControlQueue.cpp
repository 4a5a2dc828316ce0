/*
 * Hands control lines from any thread to the thread that owns the model. post() queues a line and
 * its promise under the mutex, then writes one byte to the wake pipe. That thread, woken in poll()
 * on wakeFd(), calls drain() to empty the pipe and fulfil each queued promise. accept() must come
 * before posting and refuse() ends it; without openWake() nothing is written to wake the poller.
 */
#include "ControlQueue.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <initializer_list>
#include <unistd.h>

namespace q7sim {

namespace {

constexpr const char* kNotRunning = "error: simulator not running";

} // namespace

ControlQueue::~ControlQueue() {
    closeWake();
}

std::string ControlQueue::openWake() {
    int pipeFds[2];
    // Both ends are non-blocking, so drain()'s read loop stops on an empty pipe and wake() never
    // stalls a poster when the pipe is full; one pending byte is enough to wake the poller.
    if (pipe2(pipeFds, O_NONBLOCK | O_CLOEXEC) != 0) {
        return std::string("pipe: ") + std::strerror(errno);
    }
    wakeRead_ = pipeFds[0];
    wakeWrite_ = pipeFds[1];
    return {};
}

void ControlQueue::closeWake() {
    for (int* fd : {&wakeRead_, &wakeWrite_}) {
        if (*fd >= 0) {
            ::close(*fd);
            *fd = -1;
        }
    }
}

void ControlQueue::accept() {
    const std::lock_guard lock(mutex_);
    accepting_ = true;
}

void ControlQueue::refuse() {
    {
        // Under the lock, so no post() can slip a line in after the final drain.
        const std::lock_guard lock(mutex_);
        accepting_ = false;
    }
    wake('s');
}

std::future<std::string> ControlQueue::post(std::string line) {
    std::promise<std::string> reply;
    std::future<std::string> result = reply.get_future();
    {
        const std::lock_guard lock(mutex_);
        if (!accepting_) {
            // A refused line is answered here at once, so its future never waits.
            reply.set_value(kNotRunning);
            return result;
        }
        queue_.push_back({std::move(line), std::move(reply)});
    }
    wake('c');
    return result;
}

void ControlQueue::drain(const Runner& run) {
    if (wakeRead_ >= 0) {
        char sink[64];
        while (::read(wakeRead_, sink, sizeof sink) > 0) {
        }
    }
    std::deque<Queued> work;
    {
        const std::lock_guard lock(mutex_);
        // Swapping under the lock keeps the critical section short; lines posted while the loop
        // below runs stay queued for the next drain.
        work.swap(queue_);
    }
    for (Queued& q : work) {
        q.reply.set_value(accepting_ ? run(q.line) : kNotRunning);
    }
}

void ControlQueue::wake(char why) {
    if (wakeWrite_ >= 0) {
        [[maybe_unused]] const ssize_t n = ::write(wakeWrite_, &why, 1);
    }
}

} // namespace q7sim
