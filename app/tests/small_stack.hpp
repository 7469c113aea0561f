#pragma once

// Running a piece of a test on a thread with a small stack, as macOS gives
// every thread but the main one (512 KB), and with a deadline, so that a
// read that never ends fails the test instead of holding it.

#include <pthread.h>

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>

namespace apptest {

/// The stack macOS gives a secondary thread.
inline constexpr std::size_t small_stack = 512 * 1024;

/// Runs `work` on a new thread with a stack of `stack_size` bytes and waits
/// up to `deadline`. True when it finished; false when it is still running
/// (the thread is then left to itself, holding its own copy of `work`).
inline bool run_on_small_stack(std::function<void()> work,
                               std::chrono::milliseconds deadline = std::chrono::seconds(60),
                               std::size_t stack_size = small_stack) {
    struct State {
        std::function<void()> work;
        std::mutex mutex;
        std::condition_variable finished;
        bool done = false;
    };
    auto state = std::make_shared<State>();
    state->work = std::move(work);
    // The thread owns one reference until it ends, however long that is.
    auto* owned = new std::shared_ptr<State>(state);
    const auto body = [](void* argument) -> void* {
        std::unique_ptr<std::shared_ptr<State>> mine(static_cast<std::shared_ptr<State>*>(argument));
        (*mine)->work();
        {
            std::lock_guard lock((*mine)->mutex);
            (*mine)->done = true;
        }
        (*mine)->finished.notify_all();
        return nullptr;
    };
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setstacksize(&attributes, stack_size);
    pthread_t thread;
    const int started = pthread_create(&thread, &attributes, body, owned);
    pthread_attr_destroy(&attributes);
    if (started != 0) {
        delete owned;
        return false;
    }
    std::unique_lock lock(state->mutex);
    if (!state->finished.wait_for(lock, deadline, [&] { return state->done; })) {
        pthread_detach(thread);
        return false;
    }
    lock.unlock();
    pthread_join(thread, nullptr);
    return true;
}

}  // namespace apptest
