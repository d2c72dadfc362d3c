// fail_syscall: runs a program with one system call on one descriptor made
// to fail, so that the tests can give answer errors that no ordinary file
// produces (a close that reports ENOSPC, as NFS does; a write that fails
// with EIO).
//
//   fail_syscall write|close FD ERRNO PROGRAM [ARGUMENT...]
//
// A seccomp filter, installed just before exec, answers every such call on
// FD with -ERRNO instead of running it; every other call runs as usual. It
// needs no privileges: PR_SET_NO_NEW_PRIVS is set first, as the kernel
// requires.

#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

#include "syscall_filter.hpp"

namespace {

// Exit statuses, as env(1) and timeout(1) use them.
constexpr int kUsage = 2;
constexpr int kCannotFilter = 125;
constexpr int kCannotRun = 127;

constexpr std::size_t kProgram = 4;  // index of PROGRAM in the arguments
constexpr long kMaxNumber = 0xFFFF;  // above any descriptor or errno used here

int Usage()
{
    (void)std::fputs("usage: fail_syscall write|close FD ERRNO PROGRAM [ARGUMENT...]\n", stderr);
    return kUsage;
}

// A decimal number from 0 to kMaxNumber, or -1.
long Number(const char* text)
{
    char* end = nullptr;
    errno = 0;
    const long value = std::strtol(text, &end, 10);
    if (errno != 0 || end == text || *end != '\0' || value < 0 || value > kMaxNumber) {
        return -1;
    }
    return value;
}

}  // namespace

int main(int argc, char** argv)
{
    // argv holds argc + 1 pointers, the last of them null.
    // NOLINTNEXTLINE(cppcoreguidelines-pro-bounds-pointer-arithmetic)
    const std::vector<char*> args(argv, argv + argc + 1);
    if (args.size() < kProgram + 2) {
        return Usage();
    }
    const std::string_view call = args.at(1);
    const long fd = Number(args.at(2));
    const long error = Number(args.at(3));
    unsigned int number = 0;
    if (call == "write") {
        number = SYS_write;
    } else if (call == "close") {
        number = SYS_close;
    } else {
        return Usage();
    }
    if (fd < 0 || error <= 0) {
        return Usage();
    }

    std::vector<sock_filter> filter =
        FilterOn(number, static_cast<std::uint32_t>(fd),
                 SECCOMP_RET_ERRNO | static_cast<std::uint32_t>(error));
    const sock_fprog fprog{static_cast<unsigned short>(filter.size()), filter.data()};

    if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 ||
        ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &fprog) != 0) {
        (void)std::fprintf(stderr, "fail_syscall: cannot install the filter: %s\n",
                           std::strerror(errno));
        return kCannotFilter;
    }
    ::execv(args.at(kProgram), &args.at(kProgram));
    (void)std::fprintf(stderr, "fail_syscall: cannot run %s: %s\n", args.at(kProgram),
                       std::strerror(errno));
    return kCannotRun;
}
