#pragma once

// Tells ThreadSanitizer about the one hand-off between threads that it cannot see on its own:
// an event or a queued call posted to the dialog from a background thread. Qt's posted-event
// queue orders everything the posting thread did before the post before everything the
// receiving thread does after taking the event, but that queue's lock lives in Qt's own,
// uninstrumented library. The dialog announces every post from a background thread and
// accepts at the start of every event it handles, on one key per receiving object, which is
// exactly the ordering the queue's lock gives. In every other build both are empty.

#if defined(__SANITIZE_THREAD__)
#define KELO_THREAD_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define KELO_THREAD_SANITIZER 1
#endif
#endif

#ifdef KELO_THREAD_SANITIZER
#include <sanitizer/tsan_interface.h>
#endif

namespace kelo {

// Before posting to receiver from a background thread.
inline void AnnouncePostTo([[maybe_unused]] const void* receiver) {
#ifdef KELO_THREAD_SANITIZER
  __tsan_release(const_cast<void*>(receiver));
#endif
}

// On the receiving thread, before looking at a posted event.
inline void AcceptPostsTo([[maybe_unused]] const void* receiver) {
#ifdef KELO_THREAD_SANITIZER
  __tsan_acquire(const_cast<void*>(receiver));
#endif
}

}  // namespace kelo
