// fail_syscall: runs a program with system calls made to fail, so that the
// tests can give answer errors that no ordinary file produces (a close that
// reports ENOSPC, as NFS does; a write that fails with EIO; a wait for room
// that fails).
//
//   fail_syscall CALL FD ERRNO [CALL FD ERRNO...] PROGRAM [ARGUMENT...]
//
// CALL is write, close or select (select and pselect6 alike); FD is a descriptor,
// or "any" for every call whatever its arguments. For each triple a seccomp
// filter, installed just before exec, answers every such call with -ERRNO
// instead of running it; the filters stack, and every other call runs as
// usual. It needs no privileges: PR_SET_NO_NEW_PRIVS is set first, as the
// kernel requires.

#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <optional>
#include <string_view>
#include <vector>

#include "helper.hpp"
#include "syscall_filter.hpp"

namespace {

int Usage()
{
    (void)std::fputs("usage: fail_syscall CALL FD ERRNO [CALL FD ERRNO...] PROGRAM [ARGUMENT...]\n"
                     "  CALL: write, close or select; FD: a descriptor or any\n",
                     stderr);
    return kUsage;
}

// The system calls that CALL names; empty for none.
std::vector<unsigned int> Calls(std::string_view call)
{
    if (call == "write") {
        return {SYS_write};
    }
    if (call == "close") {
        return {SYS_close};
    }
    if (call == "select") {
        return SelectCalls();
    }
    return {};
}

}  // namespace

int main(int argc, char** argv)
{
    // argv holds argc + 1 pointers, the last of them null.
    // NOLINTNEXTLINE(cppcoreguidelines-pro-bounds-pointer-arithmetic)
    const std::vector<char*> args(argv, argv + argc + 1);
    std::vector<std::vector<sock_filter>> filters;
    std::size_t program = 1;
    // Triples, until an argument names no call: that one is PROGRAM.
    while (program + 3 < args.size() && !Calls(args.at(program)).empty()) {
        const std::string_view fd_text = args.at(program + 1);
        long fd = 0;
        long error = 0;
        if ((fd_text != "any" && !Number(args.at(program + 1), 0, kMaxNumber, fd)) ||
            !Number(args.at(program + 2), 1, kMaxNumber, error)) {
            return Usage();
        }
        std::optional<std::uint32_t> on;
        if (fd_text != "any") {
            on = static_cast<std::uint32_t>(fd);
        }
        const std::uint32_t action = SECCOMP_RET_ERRNO | static_cast<std::uint32_t>(error);
        const std::vector<unsigned int> calls = Calls(args.at(program));
        const auto on_fd = [&](unsigned int number) { return Watched{number, on}; };
        std::vector<Watched> watched;
        std::transform(calls.begin(), calls.end(), std::back_inserter(watched), on_fd);
        filters.push_back(FilterOn(watched, action));
        program += 3;
    }
    if (filters.empty() || program + 1 >= args.size()) {
        return Usage();
    }

    if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) {
        (void)std::fprintf(stderr, "fail_syscall: cannot set no_new_privs: %s\n",
                           std::strerror(errno));
        return kCannotSetUp;
    }
    for (std::vector<sock_filter>& filter : filters) {
        const sock_fprog fprog{static_cast<unsigned short>(filter.size()), filter.data()};
        if (::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &fprog) != 0) {
            (void)std::fprintf(stderr, "fail_syscall: cannot install a filter: %s\n",
                               std::strerror(errno));
            return kCannotSetUp;
        }
    }
    ::execv(args.at(program), &args.at(program));
    (void)std::fprintf(stderr, "fail_syscall: cannot run %s: %s\n", args.at(program),
                       std::strerror(errno));
    return kCannotRun;
}
