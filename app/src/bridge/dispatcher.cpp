#include <condition_variable>
#include <deque>
#include <exception>
#include <future>
#include <list>
#include <mutex>
#include <thread>

#include "bridge/dispatcher.hpp"

namespace app {
namespace {

/// Runs a command and turns an escaping exception into its abnormal-end answer.
Answer run_guarded(const Command& command, const Args& args, const Context& context) {
    std::string description;
    try {
        return command.run(args, context);
    } catch (const std::exception& error) {
        description = error.what();
    } catch (...) {
        description = "unknown failure";
    }
    if (command.on_abnormal_end) {
        return command.on_abnormal_end(description);
    }
    return fail(description);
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

    void start_task(std::function<void()> job) {
        std::lock_guard lock(mutex);
        reap_finished_tasks();
        auto& slot = tasks.emplace_back();
        auto done = std::make_shared<std::atomic<bool>>(false);
        finished.push_back(done);
        slot = std::thread([job = std::move(job), done] {
            job();
            done->store(true);
        });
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
    auto read = read_args(*command, args);
    if (!read) {
        reply(fail(std::move(read).error()));
        return;
    }
    auto job = [impl = m_impl.get(), command, values = std::move(read).value(), reply = std::move(reply)] {
        reply(run_guarded(*command, values, impl->context));
    };
    if (command->mode == RunMode::on_the_spot) {
        {
            std::lock_guard lock(m_impl->mutex);
            m_impl->queue.push_back(std::move(job));
        }
        m_impl->queue_changed.notify_one();
    } else {
        m_impl->start_task(std::move(job));
    }
}

Answer Dispatcher::call(std::string_view name, const Json& args) {
    std::promise<Answer> answer;
    auto future = answer.get_future();
    dispatch(name, args, [&answer](Answer result) { answer.set_value(std::move(result)); });
    return future.get();
}

}  // namespace app
