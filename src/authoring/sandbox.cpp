// The sandbox: a forked child with limits, a pipe for the answer, a deadline on the clock.
#include "sandbox.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <exception>
#include <new>

#ifndef _WIN32
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#endif

namespace qx {

bool sandboxInProcess(SandboxWork work, void* user, const char* path, std::vector<uint8_t>* out,
                      std::string* error) {
    try {
        return work(user, out, error);
    } catch (const std::bad_alloc&) {
        *error = std::string(path) + ": out of memory";
    } catch (const std::exception& e) {
        *error = std::string(path) + ": " + e.what();
    }
    return false;
}

#ifndef _WIN32

namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kAddressSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kAddressSanitizer = true;
#else
constexpr bool kAddressSanitizer = false;
#endif
#else
constexpr bool kAddressSanitizer = false;
#endif

struct ChildTask {
    SandboxWork work;
    void* user;
    const char* path;
    std::vector<uint8_t> out;   // what work produced
    std::string error;          // or why it failed
    bool ok = false;
};

void* childTaskRun(void* argument) {
    ChildTask* task = static_cast<ChildTask*>(argument);
    task->ok = sandboxInProcess(task->work, task->user, task->path, &task->out, &task->error);
    return nullptr;
}

bool writeAll(int fd, const void* data, size_t size) {
    const uint8_t* p = static_cast<const uint8_t*>(data);
    while (size > 0) {
        const ssize_t n = ::write(fd, p, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        p += n;
        size -= size_t(n);
    }
    return true;
}

// Reads size bytes before the deadline (a steady-clock time point); false at the end of the
// stream, on an error or when the deadline passes.
bool readAll(int fd, void* data, size_t size, std::chrono::steady_clock::time_point deadline) {
    uint8_t* p = static_cast<uint8_t*>(data);
    while (size > 0) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        pollfd wait = {fd, POLLIN, 0};
        const int ready = ::poll(&wait, 1, int(std::min<int64_t>(left.count(), 1 << 30)));
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) return false;
        const ssize_t n = ::read(fd, p, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        p += n;
        size -= size_t(n);
    }
    return true;
}

// The child: limits, the work on a thread with a large stack, then status, length and payload
// (the output or the error line) into the pipe.
[[noreturn]] void childMain(int fd, ChildTask* task, const SandboxLimits& limits, pid_t parent) {
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);      // the work ends with the program that asked for it
    if (::getppid() != parent) ::_exit(1);   // it ended before the line above
    const int null_fd = ::open("/dev/null", O_RDWR);
    if (null_fd >= 0) {
        ::dup2(null_fd, 0);
        ::dup2(null_fd, 1);
        ::dup2(null_fd, 2);   // a library's own complaints would add lines
    }
    const rlimit cpu = {limits.cpu_seconds, limits.cpu_seconds + 2};
    ::setrlimit(RLIMIT_CPU, &cpu);
    const rlimit no_core = {0, 0};
    ::setrlimit(RLIMIT_CORE, &no_core);
    const long pages = ::sysconf(_SC_PHYS_PAGES), page = ::sysconf(_SC_PAGESIZE);
    // AddressSanitizer reserves terabytes of address space when the program starts: under it a
    // limit on the address space would leave the child unable to allocate anything at all.
    if (pages > 0 && page > 0 && !kAddressSanitizer) {
        const rlim_t half = rlim_t(pages) * rlim_t(page) / 2;
        const rlim_t memory = std::max<rlim_t>(half, rlim_t(limits.memory_floor));
        const rlimit as = {memory, memory};
        ::setrlimit(RLIMIT_AS, &as);
    }
    pthread_attr_t attributes;
    pthread_t thread;
    bool ran = false;
    if (::pthread_attr_init(&attributes) == 0) {
        for (size_t stack : {size_t(1) << 30, size_t(256) << 20}) {
            if (::pthread_attr_setstacksize(&attributes, stack) == 0 &&
                ::pthread_create(&thread, &attributes, childTaskRun, task) == 0) {
                ::pthread_join(thread, nullptr);
                ran = true;
                break;
            }
        }
    }
    if (!ran) childTaskRun(task);
    const uint8_t status = task->ok ? 1 : 0;
    const uint64_t length = task->ok ? task->out.size() : task->error.size();
    const bool written = writeAll(fd, &status, 1) && writeAll(fd, &length, 8) &&
                         (task->ok ? writeAll(fd, task->out.data(), task->out.size())
                                   : writeAll(fd, task->error.data(), task->error.size()));
    ::_exit(written ? 0 : 1);
}

}   // namespace

bool sandboxRun(SandboxWork work, void* user, const SandboxLimits& limits, const char* path,
                std::vector<uint8_t>* out, std::string* error) {
    const unsigned seconds = limits.cpu_seconds;
    int fds[2];
    if (::pipe(fds) != 0) {
        *error = std::string(path) + ": cannot start " + limits.what + ": " + std::strerror(errno);
        return false;
    }
    ChildTask task;
    task.work = work;
    task.user = user;
    task.path = path;
    const pid_t parent = ::getpid();
    const pid_t child = ::fork();
    if (child < 0) {
        *error = std::string(path) + ": cannot start " + limits.what + ": " + std::strerror(errno);
        ::close(fds[0]);
        ::close(fds[1]);
        return false;
    }
    if (child == 0) {
        ::close(fds[0]);
        childMain(fds[1], &task, limits, parent);
    }
    ::close(fds[1]);
    // Processor time is what the child is limited to; a child that waits instead (on a file
    // that never ends, on a machine busy with other work) is given three times as long on the
    // clock before it is stopped.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3 * uint64_t(seconds) + 10);
    uint8_t status = 0;
    uint64_t length = 0;
    bool ok = false;
    std::string line;
    std::vector<uint8_t> received;
    const bool header = readAll(fds[0], &status, 1, deadline) && readAll(fds[0], &length, 8, deadline) &&
                        length <= limits.max_output;
    if (header && status == 1) {
        received.resize(size_t(length));
        ok = readAll(fds[0], received.data(), received.size(), deadline);
    } else if (header) {
        line.resize(size_t(length));
        if (!readAll(fds[0], &line[0], line.size(), deadline)) line.clear();
    }
    ::close(fds[0]);
    const bool late = std::chrono::steady_clock::now() >= deadline;
    if (late) ::kill(child, SIGKILL);   // our own child, by its id
    int wait_status = 0;
    while (::waitpid(child, &wait_status, 0) < 0 && errno == EINTR) {
    }
    const std::string who = std::string(path) + ": " + limits.what;
    if (late && !ok && line.empty()) {
        *error = who + " did not finish within " + std::to_string(3 * seconds + 10) + " seconds";
        return false;
    }
    if (WIFSIGNALED(wait_status)) {
        const int signal = WTERMSIG(wait_status);
        if (signal == SIGXCPU || signal == SIGKILL)
            *error = who + " ran for more than " + std::to_string(seconds) +
                     " seconds of processor time: the file is damaged or too large";
        else
            *error = who + " failed on this file (signal " + std::to_string(signal) + "): the file is damaged";
        return false;
    }
    if (ok && WIFEXITED(wait_status) && WEXITSTATUS(wait_status) == 0) {
        out->swap(received);
        return true;
    }
    *error = line.empty() ? who + " stopped without an answer" : line;
    return false;
}

#else   // Windows: no fork; the work runs here

bool sandboxRun(SandboxWork work, void* user, const SandboxLimits&, const char* path, std::vector<uint8_t>* out,
                std::string* error) {
    return sandboxInProcess(work, user, path, out, error);
}

#endif

}   // namespace qx
