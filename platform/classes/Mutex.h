// SPDX-License-Identifier: Apache-2.0
// TMutex and TMutexLock: a mutex whose locking contract clang checks (-Wthread-safety), and the
// annotations that state which lock guards what.
//
// Contracts:
// - A field marked KALVO_GUARDED_BY(m) is read or written only with m held; a function marked
//   KALVO_REQUIRES(m) is called only with m held, KALVO_EXCLUDES(m) only without it. Under clang
//   the compiler checks this for the units built with -Wthread-safety (scripts/test.sh builds the
//   web layer's session units so); under GCC the marks are comments.
// - TMutex is std::mutex with those annotations; it is BasicLockable too (lock/unlock), for the
//   standard's locks where a lock is taken on some paths only (the analysis then sees the lock
//   through AssertHeld, at the point the code knows it is held).
// - TMutexLock holds a TMutex for its scope.
#pragma once

#include <mutex>

#if defined(__clang__)
#define KALVO_THREAD_ANNOTATION(x) __attribute__((x))
#else
#define KALVO_THREAD_ANNOTATION(x)
#endif

#define KALVO_CAPABILITY(x) KALVO_THREAD_ANNOTATION(capability(x))
#define KALVO_SCOPED_CAPABILITY KALVO_THREAD_ANNOTATION(scoped_lockable)
#define KALVO_GUARDED_BY(x) KALVO_THREAD_ANNOTATION(guarded_by(x))
#define KALVO_PT_GUARDED_BY(x) KALVO_THREAD_ANNOTATION(pt_guarded_by(x))
#define KALVO_REQUIRES(...) KALVO_THREAD_ANNOTATION(requires_capability(__VA_ARGS__))
#define KALVO_EXCLUDES(...) KALVO_THREAD_ANNOTATION(locks_excluded(__VA_ARGS__))
#define KALVO_ACQUIRE(...) KALVO_THREAD_ANNOTATION(acquire_capability(__VA_ARGS__))
#define KALVO_RELEASE(...) KALVO_THREAD_ANNOTATION(release_capability(__VA_ARGS__))
#define KALVO_ASSERT_CAPABILITY(x) KALVO_THREAD_ANNOTATION(assert_capability(x))
#define KALVO_NO_THREAD_SAFETY_ANALYSIS KALVO_THREAD_ANNOTATION(no_thread_safety_analysis)

class KALVO_CAPABILITY("mutex") TMutex {
 public:
  TMutex() = default;
  TMutex(const TMutex&) = delete;
  TMutex& operator=(const TMutex&) = delete;

  void Lock() KALVO_ACQUIRE() { FMutex.lock(); }
  void Unlock() KALVO_RELEASE() { FMutex.unlock(); }
  // For std::unique_lock and the other standard locks.
  void lock() KALVO_ACQUIRE() { FMutex.lock(); }
  void unlock() KALVO_RELEASE() { FMutex.unlock(); }
  // Tells the analysis that the calling thread holds the mutex (checked by nothing at run time).
  void AssertHeld() const KALVO_ASSERT_CAPABILITY(this) {}

 private:
  std::mutex FMutex;
};

class KALVO_SCOPED_CAPABILITY TMutexLock {
 public:
  explicit TMutexLock(TMutex& m) KALVO_ACQUIRE(m) : FMutex(m) { FMutex.Lock(); }
  ~TMutexLock() KALVO_RELEASE() { FMutex.Unlock(); }
  TMutexLock(const TMutexLock&) = delete;
  TMutexLock& operator=(const TMutexLock&) = delete;

 private:
  TMutex& FMutex;
};
