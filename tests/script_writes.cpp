// script_writes: runs a program whose first write(2) calls on one descriptor
// end as the test says, so that the tests can give answer a short write, or
// a write that returns 0, which no ordinary file gives on demand; and, where
// asked, whose first waits for room (select(2)) fail as the test says.
//
//   script_writes FD OUTCOME[,OUTCOME...][/WAIT[,WAIT...]] PROGRAM [ARGUMENT...]
//
// An OUTCOME of N (0 or more) writes the first N bytes of the call's buffer
// and returns N; one of -E fails the call with errno E; one of claimN writes
// nothing and returns N, even more than the call asked for, as only a
// supervisor that breaks write(2)'s contract would. An OUTCOME followed by
// +nofile0 also lowers the caller's RLIMIT_NOFILE to 0 before the call
// returns, after the dynamic loader has opened what it needs. A WAIT is -E,
// which fails a select with errno E. OUTCOME*K and WAIT*K stand for K of
// them in a row. Calls after the last outcome or wait run as usual. The
// program runs in a child under a seccomp filter that hands each write on FD,
// and each select when waits are given, to this process
// (SECCOMP_RET_USER_NOTIF). This process reads the bytes of a write from the
// child's memory and writes them to its own FD, the same open file, then
// answers the call. It ends as the program did: with its exit status, or
// killed by its signal.

#include <poll.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "helper.hpp"
#include "syscall_filter.hpp"

namespace {

constexpr std::size_t kProgram = 3;  // index of PROGRAM in the arguments

int Usage()
{
    (void)std::fputs(
        "usage: script_writes FD OUTCOME[,OUTCOME...][/WAIT[,WAIT...]] PROGRAM [ARGUMENT...]\n",
        stderr);
    return kUsage;
}

[[noreturn]] void Die(const char* what)
{
    (void)std::fprintf(stderr, "script_writes: %s: %s\n", what, std::strerror(errno));
    std::exit(kCannotSetUp);
}

// How one write ends.
struct Outcome {
    long value = 0;         // bytes written and returned, or -errno
    bool claim = false;     // return value, write nothing
    bool no_files = false;  // then lower the caller's RLIMIT_NOFILE to 0
};

// Comma-separated outcomes; false if malformed.
bool Outcomes(const std::string& text, std::vector<Outcome>& outcomes)
{
    std::size_t start = 0;
    for (;;) {
        const std::size_t comma = text.find(',', start);
        std::string item = text.substr(start, comma - start);
        long times = 1;
        const std::size_t star = item.find('*');
        if (star != std::string::npos) {
            if (!Number(item.substr(star + 1), 1, kMaxNumber, times)) {
                return false;
            }
            item.resize(star);
        }
        Outcome outcome{0};
        const std::string no_files = "+nofile0";
        if (item.size() > no_files.size() &&
            item.compare(item.size() - no_files.size(), no_files.size(), no_files) == 0) {
            outcome.no_files = true;
            item.resize(item.size() - no_files.size());
        }
        const std::string claim = "claim";
        if (item.compare(0, claim.size(), claim) == 0) {
            outcome.claim = true;
            item.erase(0, claim.size());
        }
        if (!Number(item, outcome.claim ? 0 : -kMaxNumber, kMaxNumber, outcome.value)) {
            return false;
        }
        outcomes.insert(outcomes.end(), static_cast<std::size_t>(times), outcome);
        if (comma == std::string::npos) {
            return true;
        }
        start = comma + 1;
    }
}

// The writes' outcomes and the waits', on either side of a slash; false if
// malformed, or if a wait does anything but fail.
bool Script(const std::string& text, std::vector<Outcome>& writes, std::vector<Outcome>& waits)
{
    const std::size_t slash = text.find('/');
    if (!Outcomes(text.substr(0, slash), writes)) {
        return false;
    }
    if (slash == std::string::npos) {
        return true;
    }
    return Outcomes(text.substr(slash + 1), waits) &&
           std::all_of(waits.begin(), waits.end(), [](const Outcome& wait) {
               return wait.value < 0 && !wait.claim && !wait.no_files;
           });
}

// A message of one byte that carries one descriptor (SCM_RIGHTS). It
// points into itself, so it is neither copied nor moved.
class DescriptorMessage {
public:
    DescriptorMessage() = default;
    DescriptorMessage(const DescriptorMessage&) = delete;
    DescriptorMessage& operator=(const DescriptorMessage&) = delete;
    DescriptorMessage(DescriptorMessage&&) = delete;
    DescriptorMessage& operator=(DescriptorMessage&&) = delete;
    ~DescriptorMessage() = default;

    msghdr& Message() { return message_; }

private:
    std::array<char, CMSG_SPACE(sizeof(int))> control_{};
    char byte_ = 0;
    iovec data_{&byte_, 1};
    msghdr message_{nullptr, 0, &data_, 1, control_.data(), control_.size(), 0};
};

// Both ends of the supervision: the descriptor whose writes are scripted,
// the filter's listener (in the child, the socket it goes out on), and
// whether the waits are scripted too.
struct Supervision {
    int fd;
    int listener;
    bool waits;
};

// The child: installs the filter, hands its listener to the parent over
// supervision.listener, and becomes the program named by args from kProgram on.
[[noreturn]] void RunProgram(const Supervision& supervision, std::vector<char*>& args)
{
    const int fd = supervision.fd;
    const int channel = supervision.listener;
    std::vector<Watched> calls{{SYS_write, static_cast<std::uint32_t>(fd)}};
    if (supervision.waits) {
        const std::vector<unsigned int> selects = SelectCalls();
        const auto any_fd = [](unsigned int number) { return Watched{number, std::nullopt}; };
        std::transform(selects.begin(), selects.end(), std::back_inserter(calls), any_fd);
    }
    std::vector<sock_filter> filter = FilterOn(calls, SECCOMP_RET_USER_NOTIF);
    const sock_fprog fprog{static_cast<unsigned short>(filter.size()), filter.data()};
    if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) {
        Die("cannot set no_new_privs");
    }
    const long listener =
        ::syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, SECCOMP_FILTER_FLAG_NEW_LISTENER, &fprog);
    if (listener < 0) {
        Die("cannot install the filter");
    }
    DescriptorMessage carrier;
    msghdr& message = carrier.Message();
    cmsghdr* const header = CMSG_FIRSTHDR(&message);
    header->cmsg_level = SOL_SOCKET;
    header->cmsg_type = SCM_RIGHTS;
    header->cmsg_len = CMSG_LEN(sizeof(int));
    const int listener_fd = static_cast<int>(listener);
    std::memcpy(CMSG_DATA(header), &listener_fd, sizeof listener_fd);
    if (::sendmsg(channel, &message, 0) != 1) {
        Die("cannot hand over the listener");
    }
    ::close(listener_fd);
    ::close(channel);
    ::execv(args.at(kProgram), &args.at(kProgram));
    (void)std::fprintf(stderr, "script_writes: cannot run %s: %s\n", args.at(kProgram),
                       std::strerror(errno));
    std::_Exit(kCannotRun);
}

int ReceiveListener(int channel)
{
    DescriptorMessage carrier;
    msghdr& message = carrier.Message();
    if (::recvmsg(channel, &message, MSG_CMSG_CLOEXEC) != 1) {
        return -1;
    }
    const cmsghdr* const header = CMSG_FIRSTHDR(&message);
    if (header == nullptr || header->cmsg_type != SCM_RIGHTS) {
        return -1;
    }
    int listener = -1;
    std::memcpy(&listener, CMSG_DATA(header), sizeof listener);
    return listener;
}

// Carries out one outcome for the write the child asked for.
seccomp_notif_resp Answer(const Supervision& supervision, const seccomp_notif& request,
                          Outcome outcome)
{
    const int fd = supervision.fd;
    const int listener = supervision.listener;
    seccomp_notif_resp response{};
    response.id = request.id;
    if (outcome.no_files) {
        const rlimit none{0, 0};
        if (::prlimit(static_cast<pid_t>(request.pid), RLIMIT_NOFILE, &none, nullptr) != 0) {
            Die("cannot lower the child's RLIMIT_NOFILE");
        }
    }
    if (outcome.value < 0) {
        response.error = static_cast<std::int32_t>(outcome.value);
        return response;
    }
    if (outcome.claim) {
        response.val = outcome.value;
        return response;
    }
    const std::size_t count = std::min(static_cast<std::size_t>(outcome.value),
                                       static_cast<std::size_t>(request.data.args[2]));
    std::vector<char> bytes(count);
    const iovec local{bytes.data(), count};
    // The child's address, as the kernel gave it.
    // NOLINTNEXTLINE(performance-no-int-to-ptr,cppcoreguidelines-pro-type-reinterpret-cast)
    const iovec remote{reinterpret_cast<void*>(request.data.args[1]), count};
    if (count > 0 && ::process_vm_readv(static_cast<pid_t>(request.pid), &local, 1, &remote, 1,
                                        0) != static_cast<ssize_t>(count)) {
        Die("cannot read the child's buffer");
    }
    // The buffer was read from the process that made the call, not from one
    // that took its pid after it died.
    __u64 id = request.id;
    if (::ioctl(listener, SECCOMP_IOCTL_NOTIF_ID_VALID, &id) != 0) {
        Die("the child went away");
    }
    std::size_t sent = 0;
    while (sent < count) {
        const ssize_t n = ::write(fd, &bytes.at(sent), count - sent);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            Die("cannot write in the child's stead");
        }
        sent += static_cast<std::size_t>(n);
    }
    response.val = static_cast<std::int64_t>(count);
    return response;
}

// Answers the child's writes on fd, and its waits, until no process uses
// the filter.
void Supervise(const Supervision& supervision, const std::vector<Outcome>& writes,
               const std::vector<Outcome>& waits)
{
    const int listener = supervision.listener;
    std::size_t next_write = 0;
    std::size_t next_wait = 0;
    for (;;) {
        pollfd watched{listener, POLLIN, 0};
        if (::poll(&watched, 1, -1) < 0) {
            if (errno == EINTR) {
                continue;
            }
            Die("poll");
        }
        if ((watched.revents & POLLIN) == 0) {
            return;  // hung up: the program has ended
        }
        seccomp_notif request{};
        if (::ioctl(listener, SECCOMP_IOCTL_NOTIF_RECV, &request) != 0) {
            if (errno == EINTR || errno == ENOENT) {
                continue;  // ENOENT: the caller died before it was heard
            }
            Die("cannot receive the write");
        }
        seccomp_notif_resp response{};
        response.id = request.id;
        response.flags = SECCOMP_USER_NOTIF_FLAG_CONTINUE;
        if (request.data.nr != SYS_write) {
            if (next_wait < waits.size()) {
                response.flags = 0;
                response.error = static_cast<std::int32_t>(waits.at(next_wait++).value);
            }
        } else if (next_write < writes.size()) {
            response = Answer(supervision, request, writes.at(next_write++));
        }
        if (::ioctl(listener, SECCOMP_IOCTL_NOTIF_SEND, &response) != 0 && errno != ENOENT) {
            Die("cannot answer the write");
        }
    }
}

}  // namespace

int main(int argc, char** argv)
{
    // argv holds argc + 1 pointers, the last of them null.
    // NOLINTNEXTLINE(cppcoreguidelines-pro-bounds-pointer-arithmetic)
    std::vector<char*> args(argv, argv + argc + 1);
    if (args.size() < kProgram + 2) {
        return Usage();
    }
    long fd = 0;
    std::vector<Outcome> writes;
    std::vector<Outcome> waits;
    if (!Number(args.at(1), 0, kMaxNumber, fd) || !Script(args.at(2), writes, waits)) {
        return Usage();
    }
    const bool scripted_waits = !waits.empty();

    std::array<int, 2> channel{};
    if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, channel.data()) != 0) {
        Die("socketpair");
    }
    const pid_t child = ::fork();
    if (child < 0) {
        Die("fork");
    }
    if (child == 0) {
        ::close(channel[0]);
        RunProgram(Supervision{static_cast<int>(fd), channel[1], scripted_waits}, args);
    }
    ::close(channel[1]);
    const int listener = ReceiveListener(channel[0]);
    ::close(channel[0]);
    if (listener >= 0) {
        Supervise(Supervision{static_cast<int>(fd), listener, scripted_waits}, writes, waits);
    }

    int status = 0;
    while (::waitpid(child, &status, 0) < 0) {
        if (errno != EINTR) {
            Die("waitpid");
        }
    }
    if (listener < 0 && (!WIFEXITED(status) || WEXITSTATUS(status) != kCannotSetUp)) {
        Die("no listener came from the child");
    }
    if (WIFSIGNALED(status)) {
        (void)std::signal(WTERMSIG(status), SIG_DFL);
        (void)std::raise(WTERMSIG(status));
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : kCannotSetUp;
}
