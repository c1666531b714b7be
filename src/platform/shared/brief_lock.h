// Taking a lock that others hold only for a moment at a time.
#pragma once

#include <mutex>

namespace kestrune {

/// Takes Held's mutex, trying for a few microseconds before it sleeps: where the holder is
/// done within that time, a sleep and its wake-up would cost the waiter far more.
inline void LockBriefly(std::unique_lock<std::mutex>& Held) {
    for (int Spin = 0; Spin < 256; ++Spin) {
        if (Held.try_lock()) return;
#if defined(__x86_64__) || defined(__i386__)
        __builtin_ia32_pause();
#endif
    }
    Held.lock();
}

}  // namespace kestrune
