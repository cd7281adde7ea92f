#pragma once
// Runs a piece of a test as a user who owns none of the test's files, so that a file's mode and
// owner count: in a forked child that becomes the unprivileged user "nobody" (65534) when the
// tests run as the superuser, who may write any file, and stays the tester otherwise (then the
// cases that need another owner are left out: see ChecksOwner). POSIX only.

#include <grp.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>

namespace velmora::test {

constexpr uid_t kOtherUser = 65534;

// Whether the child runs as a user other than the files' owner.
inline bool ChecksOwner() {
    return geteuid() == 0;
}

// `body`'s result (0 to 100) from the child, or -1 when the child could not become the user or
// did not end normally. `body` must not use the test framework's assertions.
inline int RunAsOtherUser(const std::function<int()>& body) {
    const pid_t pid = fork();
    if (pid < 0)
        return -1;
    if (pid == 0) {
        if (geteuid() == 0 &&
            (setgroups(0, nullptr) != 0 || setgid(kOtherUser) != 0 || setuid(kOtherUser) != 0))
            _exit(101);
        _exit(body());
    }
    int status = 0;
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) > 100)
        return -1;
    return WEXITSTATUS(status);
}

} // namespace velmora::test
