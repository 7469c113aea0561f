#pragma once

#include <glib-object.h>

#include <functional>
#include <utility>

namespace app::gtk {

/// Owns one reference to a GObject.
template <class T>
class GObjectPtr {
public:
    GObjectPtr() = default;
    /// Takes over a reference the caller already holds.
    explicit GObjectPtr(T* object) : m_object(object) {}
    GObjectPtr(const GObjectPtr&) = delete;
    GObjectPtr& operator=(const GObjectPtr&) = delete;
    GObjectPtr(GObjectPtr&& other) noexcept : m_object(std::exchange(other.m_object, nullptr)) {}
    GObjectPtr& operator=(GObjectPtr&& other) noexcept {
        std::swap(m_object, other.m_object);
        return *this;
    }
    ~GObjectPtr() {
        if (m_object != nullptr) g_object_unref(m_object);
    }

    [[nodiscard]] T* get() const { return m_object; }

private:
    T* m_object = nullptr;
};

/// Runs `job` on the UI thread (the default main context), soon; from the UI
/// thread itself it runs at once.
void post_to_ui(std::function<void()> job);

}  // namespace app::gtk
