#pragma once

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

// What `call()` returns, or nothing when it has not returned within `limit`. A file-system call
// that crosses into a volume whose driver has stopped, or onto a disk that no longer answers,
// blocks in the kernel; it then goes on on a thread of its own, which ends whenever the kernel
// lets it, and the caller is not held.
template <typename Call>
auto callWithin(std::chrono::milliseconds limit, Call call) -> std::optional<decltype(call())> {
    using Result = decltype(call());
    struct Shared {
        std::mutex mutex;
        std::condition_variable done;
        std::optional<Result> result;
    };
    auto shared = std::make_shared<Shared>();
    std::thread([shared, call = std::move(call)]() mutable {
        Result result = call();
        const std::lock_guard<std::mutex> lock(shared->mutex);
        shared->result = std::move(result);
        shared->done.notify_one();
    }).detach();
    std::unique_lock<std::mutex> lock(shared->mutex);
    shared->done.wait_for(lock, limit, [&] { return shared->result.has_value(); });
    return shared->result;
}
