#pragma once

#include <glib-object.h>

#include <memory>
#include <utility>

namespace app::gtk {

/// Frees a handle with `Free` (g_free, g_error_free, ...).
template <auto Free>
struct FreeWith {
    template <class T>
    void operator()(T* handle) const noexcept {
        Free(handle);
    }
};

/// Sole owner of a GLib value that is freed rather than shared.
template <class T, auto Free>
using Owned = std::unique_ptr<T, FreeWith<Free>>;

/// A string GLib hands over (g_free).
using GCharPtr = Owned<char, g_free>;
/// An error GLib hands over, or one we make (g_error_free).
using GErrorPtr = Owned<GError, g_error_free>;

/// One reference to a reference-counted handle: a GObject or a boxed type
/// with its own ref and unref. A copy takes a reference of its own; the
/// reference goes when the holder does.
template <class T, auto Ref, auto Unref>
class RefPtr {
public:
    RefPtr() = default;
    /// Takes over a reference the caller already holds ("transfer full").
    explicit RefPtr(T* handle) noexcept : m_handle(handle) {}
    /// Takes a reference of its own to a handle the caller only borrows ("transfer none").
    [[nodiscard]] static RefPtr share(T* handle) {
        if (handle != nullptr) Ref(handle);
        return RefPtr(handle);
    }
    RefPtr(const RefPtr& other) : m_handle(other.m_handle) {
        if (m_handle != nullptr) Ref(m_handle);
    }
    RefPtr(RefPtr&& other) noexcept : m_handle(std::exchange(other.m_handle, nullptr)) {}
    RefPtr& operator=(RefPtr other) noexcept {
        std::swap(m_handle, other.m_handle);
        return *this;
    }
    ~RefPtr() {
        if (m_handle != nullptr) Unref(m_handle);
    }

    [[nodiscard]] T* get() const noexcept { return m_handle; }
    /// Hands the reference to a call that takes it over ("transfer full" argument).
    [[nodiscard]] T* release() noexcept { return std::exchange(m_handle, nullptr); }

private:
    T* m_handle = nullptr;
};

template <class T>
using GObjectPtr = RefPtr<T, g_object_ref, g_object_unref>;
using GBytesPtr = RefPtr<GBytes, g_bytes_ref, g_bytes_unref>;

}  // namespace app::gtk
