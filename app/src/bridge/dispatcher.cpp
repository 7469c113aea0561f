#include <condition_variable>
#include <deque>
#include <exception>
#include <future>
#include <list>
#include <mutex>
#include <new>
#include <thread>

#include "bridge/dispatcher.hpp"

namespace app {
namespace {

/// The description of the exception being handled.
std::string current_description() {
    try {
        throw;
    } catch (const std::bad_alloc&) {
        // Its what() is only the type's name.
        return "out of memory";
    } catch (const std::exception& error) {
        return error.what();
    } catch (...) {
        return "unknown failure";
    }
}

/// The command's own answer for a fault that escaped it.
Answer abnormal_end(const Command& command, const std::string& description) {
    if (command.on_abnormal_end) {
        try {
            return command.on_abnormal_end(description);
        } catch (...) {
            // Building the answer failed as well (memory, again): the
            // description alone still says what happened.
        }
    }
    return fail(description);
}

/// Runs a command and turns an escaping exception into its abnormal-end answer.
Answer run_guarded(const Command& command, const Args& args, const Context& context) {
    try {
        return command.run(args, context);
    } catch (...) {
        return abnormal_end(command, current_description());
    }
}

/// Hands the answer over; a reply that throws must not end the thread, and
/// with it the program.
void deliver(const Dispatcher::Reply& reply, Answer answer) {
    try {
        reply(std::move(answer));
    } catch (...) {
        // Nobody is left to answer; the caller's reply has given up.
    }
}

}  // namespace

struct Dispatcher::Impl {
    Impl(std::vector<Command> commands, Application& app, std::optional<std::filesystem::path> home_folder)
        : table(std::move(commands)), home(std::move(home_folder)), context{app, home} {
        command_thread = std::thread([this] { serve_on_the_spot(); });
    }

    ~Impl() {
        {
            std::lock_guard lock(mutex);
            stopping = true;
        }
        queue_changed.notify_all();
        command_thread.join();
        // Tasks hold references to the table and the context: wait for them.
        std::list<std::thread> remaining;
        {
            std::lock_guard lock(mutex);
            remaining.swap(tasks);
        }
        for (auto& task : remaining) {
            task.join();
        }
    }

    void serve_on_the_spot() {
        for (;;) {
            std::function<void()> job;
            {
                std::unique_lock lock(mutex);
                queue_changed.wait(lock, [this] { return stopping || !queue.empty(); });
                if (queue.empty()) {
                    return;
                }
                job = std::move(queue.front());
                queue.pop_front();
            }
            job();
        }
    }

    /// Throws, with nothing started, when memory or threads run out.
    void start_task(std::function<void()> job) {
        std::lock_guard lock(mutex);
        reap_finished_tasks();
        // Everything that can fail comes before the thread starts: once it
        // runs, it owns the reply.
        auto done = std::make_shared<std::atomic<bool>>(false);
        std::list<std::shared_ptr<std::atomic<bool>>> flag{done};
        std::list<std::thread> slot(1);
        slot.front() = std::thread([job = std::move(job), done] {
            job();
            done->store(true);
        });
        tasks.splice(tasks.end(), slot);
        finished.splice(finished.end(), flag);
    }

    /// Joins threads of tasks that have ended, so they do not pile up.
    void reap_finished_tasks() {
        auto task = tasks.begin();
        auto flag = finished.begin();
        while (task != tasks.end()) {
            if ((*flag)->load()) {
                task->join();
                task = tasks.erase(task);
                flag = finished.erase(flag);
            } else {
                ++task;
                ++flag;
            }
        }
    }

    const Command* find(std::string_view name) const {
        for (const auto& command : table) {
            if (command.name == name) {
                return &command;
            }
        }
        return nullptr;
    }

    std::vector<Command> table;
    const std::optional<std::filesystem::path> home;
    const Context context;
    std::mutex mutex;
    std::condition_variable queue_changed;
    std::deque<std::function<void()>> queue;
    bool stopping = false;
    std::thread command_thread;
    std::list<std::thread> tasks;
    std::list<std::shared_ptr<std::atomic<bool>>> finished;
};

Dispatcher::Dispatcher(std::vector<Command> table, Application& app, std::optional<std::filesystem::path> home)
    : m_impl(std::make_unique<Impl>(std::move(table), app, std::move(home))) {}

Dispatcher::~Dispatcher() = default;

void Dispatcher::dispatch(std::string_view name, const Json& args, Reply reply) {
    const Command* command = m_impl->find(name);
    if (command == nullptr) {
        reply(fail(not_found_text(name)));
        return;
    }
    // Shared so that the reply is still at hand when the job cannot be started.
    auto shared_reply = std::make_shared<Reply>(std::move(reply));
    bool handed_over = false;
    try {
        auto read = read_args(*command, args);
        if (!read) {
            handed_over = true;
            (*shared_reply)(fail(std::move(read).error()));
            return;
        }
        auto job = [impl = m_impl.get(), command, values = std::move(read).value(), shared_reply] {
            deliver(*shared_reply, run_guarded(*command, values, impl->context));
        };
        if (command->mode == RunMode::on_the_spot) {
            {
                std::lock_guard lock(m_impl->mutex);
                m_impl->queue.push_back(std::move(job));
            }
            handed_over = true;
            m_impl->queue_changed.notify_one();
        } else {
            m_impl->start_task(std::move(job));
            handed_over = true;
        }
    } catch (...) {
        // Memory or threads ran out before the command could start.
        if (!handed_over) {
            (*shared_reply)(abnormal_end(*command, current_description()));
            return;
        }
        throw;
    }
}

void Dispatcher::dispatch_too_deep(std::string_view name, const JsonFault& fault, Reply reply) {
    const Command* command = m_impl->find(name);
    if (command == nullptr) {
        reply(fail(not_found_text(name)));
        return;
    }
    if (command->params.empty()) {
        // It reads no argument, so there is nothing in them to refuse.
        dispatch(name, Json::object(), std::move(reply));
        return;
    }
    const std::string key = fault.member ? *fault.member : std::string(command->params.front().key);
    reply(fail(invalid_args_text(key, command->name, fault.message)));
}

Answer Dispatcher::call_too_deep(std::string_view name, const JsonFault& fault) {
    std::promise<Answer> answer;
    auto future = answer.get_future();
    dispatch_too_deep(name, fault, [&answer](Answer result) { answer.set_value(std::move(result)); });
    return future.get();
}

Answer Dispatcher::call(std::string_view name, const Json& args) {
    std::promise<Answer> answer;
    auto future = answer.get_future();
    dispatch(name, args, [&answer](Answer result) { answer.set_value(std::move(result)); });
    return future.get();
}

}  // namespace app
