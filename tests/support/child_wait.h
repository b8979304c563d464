// Waiting for a child process with a time limit, for the tests and the
// benchmarks that start one: a child that hangs is killed and reported, so
// it fails its test instead of holding the whole run until CTest stops it.
//
// The end of the child is met as SIGCHLD, held blocked from before the child
// starts (so it cannot arrive before the wait) until the wait is over; the
// child starts with the signal mask it would have had.
#pragma once

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <ctime>
#include <sys/types.h>
#include <sys/wait.h>

namespace test_support {

// Far above any child's run, also under an emulator or the sanitizers, and
// well below CTest's limit for one test.
constexpr std::chrono::seconds child_time_limit{120};

// Blocks SIGCHLD in this thread while it lives. A child started in between
// must have `before` as its signal mask: call restore_in_child() first thing
// after fork, or give `before` to posix_spawn with POSIX_SPAWN_SETSIGMASK.
class child_watch {
  public:
    child_watch() {
        sigemptyset(&child_end_);
        sigaddset(&child_end_, SIGCHLD);
        pthread_sigmask(SIG_BLOCK, &child_end_, &before_);
    }
    ~child_watch() { pthread_sigmask(SIG_SETMASK, &before_, nullptr); }
    child_watch(const child_watch &) = delete;
    child_watch &operator=(const child_watch &) = delete;

    const sigset_t &before() const { return before_; }
    void restore_in_child() const { pthread_sigmask(SIG_SETMASK, &before_, nullptr); }

    enum class end { by_itself, killed_at_limit, not_a_child };

    // Waits for `child` to end, at most `limit`; past that kills it and
    // reaps it. The wait status is the child's, or that of its killing.
    end wait(pid_t child, int &wait_status, std::chrono::seconds limit = child_time_limit) const {
        using clock = std::chrono::steady_clock;
        const clock::time_point deadline = clock::now() + limit;
        while (true) {
            pid_t ended = waitpid(child, &wait_status, WNOHANG);
            if (ended == child) return end::by_itself;
            if (ended < 0 && errno != EINTR) return end::not_a_child;
            const clock::duration left = deadline - clock::now();
            if (left <= clock::duration::zero()) break;
            // A SIGCHLD taken by another thread is not seen here: look again
            // at least every 100 ms.
            const auto slice = std::chrono::duration_cast<std::chrono::nanoseconds>(
                std::min<clock::duration>(left, std::chrono::milliseconds(100)));
            const timespec pause{static_cast<time_t>(slice.count() / 1'000'000'000),
                                 static_cast<long>(slice.count() % 1'000'000'000)};
            sigtimedwait(&child_end_, nullptr, &pause);
        }
        kill(child, SIGKILL);
        while (waitpid(child, &wait_status, 0) < 0 && errno == EINTR) {
        }
        return end::killed_at_limit;
    }

  private:
    sigset_t child_end_;
    sigset_t before_;
};

} // namespace test_support
