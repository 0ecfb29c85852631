#pragma once

#include <QString>

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>

// Items handed from a thread that reads them to one that takes them. A few wait at most, so
// memory stays small whichever side is slower.
template <typename T>
class HandOverQueue
{
public:
    explicit HandOverQueue(std::size_t waiting = 4) : waiting_(waiting) {}

    // False when the taker gave up: the reader stops.
    bool push(T item)
    {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return queue_.size() < waiting_ || stopped_; });
        if (stopped_)
            return false;
        queue_.push_back(std::move(item));
        changed_.notify_all();
        return true;
    }
    // The reader is through; error empty when it read everything.
    void close(const QString &error)
    {
        std::lock_guard lock(mutex_);
        closed_ = true;
        error_ = error;
        changed_.notify_all();
    }
    // False once the reader is through and everything was taken.
    bool pop(T *item)
    {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return !queue_.empty() || closed_; });
        if (queue_.empty())
            return false;
        *item = std::move(queue_.front());
        queue_.pop_front();
        changed_.notify_all();
        return true;
    }
    // The taker gives up: a reader waiting to push is let go.
    void stop()
    {
        std::lock_guard lock(mutex_);
        stopped_ = true;
        changed_.notify_all();
    }
    QString error() const
    {
        std::lock_guard lock(mutex_);
        return error_;
    }

private:
    const std::size_t waiting_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<T> queue_;
    bool closed_ = false;
    bool stopped_ = false;
    QString error_;
};
