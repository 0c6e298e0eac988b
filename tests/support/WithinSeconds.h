#pragma once

// Runs a call on a thread of its own, so that a call that blocks (an open of a FIFO, say)
// shows as a failed test instead of a hung one. The thread is left behind when time runs
// out; the test program ends soon after anyway.

#include <chrono>
#include <future>
#include <memory>
#include <optional>
#include <thread>
#include <type_traits>
#include <utility>

namespace velkaro::test {

// The call's result, or nothing when it has not returned within the seconds given.
template <typename Call>
auto within_seconds(int seconds, Call call) -> std::optional<std::invoke_result_t<Call>>
{
    using Result = std::invoke_result_t<Call>;
    auto task = std::make_shared<std::packaged_task<Result()>>(std::move(call));
    std::future<Result> result = task->get_future();
    std::thread([task] { (*task)(); }).detach();
    if (result.wait_for(std::chrono::seconds(seconds)) != std::future_status::ready) {
        return std::nullopt;
    }
    return result.get();
}

}  // namespace velkaro::test
