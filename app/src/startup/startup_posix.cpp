#include <pthread.h>

#include "app/startup.hpp"

namespace app {
namespace {

struct ThreadJob {
    std::string name;
    const std::function<void()>* job;
};

void* thread_main(void* data) {
    auto* thread = static_cast<ThreadJob*>(data);
#if defined(__APPLE__)
    pthread_setname_np(thread->name.c_str());
#else
    pthread_setname_np(pthread_self(), thread->name.substr(0, 15).c_str());
#endif
    (*thread->job)();
    return nullptr;
}

}  // namespace

bool run_on_thread(const std::string& name, std::size_t stack_size, const std::function<void()>& job) {
    pthread_attr_t attributes;
    if (pthread_attr_init(&attributes) != 0) return false;
    ThreadJob thread{name, &job};
    pthread_t handle{};
    const bool created = pthread_attr_setstacksize(&attributes, stack_size) == 0 &&
                         pthread_create(&handle, &attributes, thread_main, &thread) == 0;
    pthread_attr_destroy(&attributes);
    if (!created) return false;
    pthread_join(handle, nullptr);
    return true;
}

}  // namespace app
