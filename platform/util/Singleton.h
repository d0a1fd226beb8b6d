#pragma once

#include <atomic>
#include <mutex>

namespace Oxelkiv {

/// Base of every process-wide manager: `class IDMgr : public Singleton<IDMgr>`.
///
/// The object is made on first use. If the class has an `int init()`, that runs before anyone else sees the object;
/// a result other than 0 discards it, the accessor answers null and the next call tries again. A class whose
/// constructor, destructor or `init` is private says `friend Singleton;`. Destroying is for the service's stop:
/// nobody may still be using the object.
template <class T>
class Singleton {
public:
    static T* instance() {
        if (T* object = existing()) return object;
        const std::lock_guard lock(s_mutex);
        if (!existing()) s_object.store(create(), std::memory_order_release);
        return existing();
    }

    /// The object if there is one; never creates it.
    static T* existing() { return s_object.load(std::memory_order_acquire); }

    /// The object stays reachable while its destructor runs, for the threads that the destructor ends.
    static void destroy() {
        const std::lock_guard lock(s_mutex);
        delete existing();
        s_object.store(nullptr, std::memory_order_release);
    }

    /// Puts `object`, which may be null, in the place of the current one and gives that, which the caller then owns
    /// and ends with `dispose`. This replaces objects that are built from each other as a whole; nobody may be using
    /// them meanwhile.
    static T* exchange(T* object) {
        const std::lock_guard lock(s_mutex);
        return s_object.exchange(object, std::memory_order_acq_rel);
    }
    static void dispose(T* object) { delete object; }

    // Callers know the database managers and the platform's libraries by these spellings.
    static T* Instance() { return instance(); }
    static void Destroy() { destroy(); }

    Singleton(const Singleton&) = delete;
    Singleton& operator=(const Singleton&) = delete;

protected:
    Singleton() = default;
    ~Singleton() = default;

private:
    static T* create() {
        T* object = new T;
        if constexpr (requires { object->init(); }) {
            try {
                if (object->init() == 0) return object;
            } catch (...) {
                delete object;
                throw;
            }
            delete object;
            return nullptr;
        }
        return object;
    }

    static inline std::atomic<T*> s_object{nullptr};
    static inline std::mutex s_mutex;
};

}  // namespace Oxelkiv
