// The harness of the black-box suite (child.hpp says what it does).

#include "child.hpp"

#include <elf.h>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <thread>
#include <utility>

namespace answer_tests {

namespace {

// The executable of a build: ANSWER_BINARY, or for the dynamic build
// ANSWER_DYNAMIC_BINARY, where the environment names one; else this build's.
std::string BinaryPath(Build build)
{
    const bool dynamic = build == Build::Dynamic;
    const char* path = std::getenv(dynamic ? "ANSWER_DYNAMIC_BINARY" : "ANSWER_BINARY");
    if (path != nullptr && *path != '\0') {
        return path;
    }
    return dynamic ? ANSWER_DYNAMIC_BINARY : ANSWER_DEFAULT_BINARY;
}

// An owned file descriptor.
class Fd {
public:
    Fd() = default;
    explicit Fd(int fd) : fd_(fd) {}
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    Fd& operator=(Fd&& other) noexcept
    {
        if (this != &other) {
            Reset();
            fd_ = std::exchange(other.fd_, -1);
        }
        return *this;
    }
    ~Fd() { Reset(); }

    [[nodiscard]] int Get() const { return fd_; }
    [[nodiscard]] bool Valid() const { return fd_ >= 0; }
    void Reset()
    {
        if (fd_ >= 0) {
            ::close(fd_);
            fd_ = -1;
        }
    }

private:
    int fd_ = -1;
};

struct Pipe {
    Fd read;
    Fd write;
};

// extra_flags O_DIRECT makes a packet-mode pipe: each write arrives as one
// packet, and each read returns at most one, so the reads count the writes.
Pipe MakePipe(int extra_flags = 0)
{
    std::array<int, 2> fds{};
    if (::pipe2(fds.data(), O_CLOEXEC | extra_flags) != 0) {
        ADD_FAILURE() << "pipe2: " << std::strerror(errno);
        return {};
    }
    return {.read = Fd(fds[0]), .write = Fd(fds[1])};
}

constexpr std::size_t kChunk = 4096;

// Reads what is left on a descriptor up to end of file.
std::string ReadAll(int fd)
{
    std::string bytes;
    std::array<char, kChunk> buffer{};
    for (;;) {
        const ssize_t n = ::read(fd, buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            break;
        }
        bytes.append(buffer.data(), static_cast<std::size_t>(n));
    }
    return bytes;
}

// The test's own ends of the descriptors a child is given.
struct ParentEnds {
    Pipe input;      // Input::Data
    Fd input_file;   // Input::Empty
    Pipe output;     // Output::Pipe, Output::Packets and Output::ReaderGone
    Fd output_file;  // Output::File and Output::DevFull
    Pipe error;
    // Bytes queued before the child's on a full output or error descriptor.
    std::size_t filler = 0;
    std::size_t error_filler = 0;
};

constexpr char kFiller = '.';

using Clock = std::chrono::steady_clock;

// How long the harness waits for the child to sleep where a row needs it,
// and, once it has acted, for the child to end. answer takes milliseconds,
// under qemu too; one that never ends (retrying a failed write for ever)
// fails its row with that said, well before the row's own timeout.
constexpr std::chrono::seconds kPatience{10};

// Fills the descriptor to the brim, in chunks and then a byte at a time, and
// leaves it non-blocking; returns how many bytes it took.
std::size_t Fill(int fd)
{
    (void)::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    std::size_t filler = 0;
    const std::string chunk(kChunk, kFiller);
    for (std::size_t size = chunk.size(); size > 0; size = size > 1 ? 1 : 0) {
        for (;;) {
            const ssize_t n = ::write(fd, chunk.data(), size);
            if (n <= 0) {
                break;
            }
            filler += static_cast<std::size_t>(n);
        }
        if (errno != EAGAIN) {
            ADD_FAILURE() << "filling a descriptor: " << std::strerror(errno);
        }
    }
    return filler;
}

// How long a stalled socket's send waits before it fails: for the socket a
// stop interrupts, longer than any test; for the one whose timeout is meant
// to expire, a moment.
constexpr std::chrono::microseconds kLongSendTimeout = std::chrono::seconds{30};
constexpr std::chrono::microseconds kShortSendTimeout = std::chrono::milliseconds{5};

// A connected pair of stream sockets, [0] for the test and [1] for the child,
// with the child's direction full to the brim and a send timeout on its end.
// With a timeout, a signal that interrupts a blocked send makes it fail with
// EINTR instead of being restarted by the kernel; a timeout that expires
// makes it fail with EAGAIN.
Pipe MakeStalledSocket(std::size_t& filler, std::chrono::microseconds send_timeout)
{
    std::array<int, 2> fds{};
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds.data()) != 0) {
        ADD_FAILURE() << "socketpair: " << std::strerror(errno);
        return {};
    }
    Pipe ends{.read = Fd(fds[0]), .write = Fd(fds[1])};
    filler = Fill(ends.write.Get());
    (void)::fcntl(ends.write.Get(), F_SETFL, ::fcntl(ends.write.Get(), F_GETFL) & ~O_NONBLOCK);
    constexpr std::chrono::microseconds::rep kMicroseconds = 1'000'000;
    const timeval timeout{.tv_sec = static_cast<time_t>(send_timeout.count() / kMicroseconds),
                          .tv_usec =
                              static_cast<suseconds_t>(send_timeout.count() % kMicroseconds)};
    if (::setsockopt(ends.write.Get(), SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout) != 0) {
        ADD_FAILURE() << "SO_SNDTIMEO: " << std::strerror(errno);
    }
    return ends;
}

// What /proc says the process is doing: its state letter (R, S, D, T, ...)
// and, when it sleeps, where in the kernel.
std::string ProcessState(pid_t pid)
{
    const std::string proc = "/proc/" + std::to_string(pid);
    std::ifstream stat_file(proc + "/stat");
    const std::string stat((std::istreambuf_iterator<char>(stat_file)),
                           std::istreambuf_iterator<char>());
    // The command name, in parentheses, may itself hold spaces and ')'.
    const std::size_t end = stat.rfind(')');
    const std::string state = end == std::string::npos ? "?" : stat.substr(end + 2, 1);
    std::ifstream wchan_file(proc + "/wchan");
    std::string wchan;
    std::getline(wchan_file, wchan);
    return state + " " + wchan;
}

// The child and, under a helper that supervises its child from a parent
// process (script_writes), that child, and so on down: the last one runs
// answer.
std::vector<pid_t> Lineage(pid_t pid)
{
    std::vector<pid_t> lineage{pid};
    for (;;) {
        const std::string task = "/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid);
        std::ifstream children_file(task + "/children");
        if (!(children_file >> pid) || pid <= 0) {
            return lineage;
        }
        lineage.push_back(pid);
    }
}

// The process that runs answer.
pid_t Writer(pid_t pid)
{
    return Lineage(pid).back();
}

// The first argument of the system call the process is asleep in, from
// /proc/PID/syscall ("NR ARG1 ... SP PC" while it is blocked, "running"
// while it is not); nullopt where the kernel does not say (no such file, or
// reading it is not allowed). Under qemu the call is the emulator's own, which
// takes the descriptor of the emulated program's call unchanged.
std::optional<std::string> SleepingCallArgument(pid_t pid)
{
    std::ifstream file("/proc/" + std::to_string(pid) + "/syscall");
    std::string number;
    std::string argument;
    if (!(file >> number)) {
        return std::nullopt;
    }
    file >> argument;
    return argument;
}

// Waits until the child sleeps in the kernel (blocked in its write, or
// waiting for room), and, given a descriptor, in a call on that descriptor;
// returns the state it was last seen in. Under a supervising helper, it is
// the supervised process that is watched, once it is there.
std::string AwaitSleep(pid_t child, std::optional<int> fd = std::nullopt)
{
    const auto deadline = Clock::now() + kPatience;
    // Asleep in its own write or wait, not in a helper's hands: a write that
    // script_writes supervises sleeps in the seccomp notification meanwhile.
    const auto waiting = [](const std::string& seen) {
        return seen.starts_with("S ") && seen.find("seccomp") == std::string::npos;
    };
    // Where the kernel names the call and its descriptor, the child can be
    // polled closely: asleep anywhere else (starting up, or under qemu in the
    // emulator's own locks) it is not taken for blocked in its write. Where
    // it does not, a millisecond apart, as the suite has always passed.
    std::string call;
    if (fd) {
        std::ostringstream hex;
        hex << "0x" << std::hex << *fd;
        call = hex.str();
    }
    const bool precise = fd && SleepingCallArgument(Writer(child));
    const timespec pause{.tv_sec = 0, .tv_nsec = precise ? 50'000 : 1'000'000};
    for (;;) {
        const pid_t pid = Writer(child);
        std::string state = ProcessState(pid);
        if (waiting(state) && (!precise || SleepingCallArgument(pid) == call)) {
            return state;
        }
        // Z: it ended without waiting; ?: it is gone.
        if (state.starts_with("Z ") || state.starts_with("? ") || Clock::now() > deadline) {
            ADD_FAILURE() << "the child never waited to write; last state: " << state;
            return state;
        }
        (void)::nanosleep(&pause, nullptr);
    }
}

// Once the child sleeps in its write on fd, blocked, stops it, waits for the
// stop to take effect, and lets it continue.
void StopAndContinue(pid_t pid, int fd)
{
    const std::string state = AwaitSleep(pid, fd);
    int status = 0;
    if (::kill(pid, SIGSTOP) != 0 || ::waitpid(pid, &status, WUNTRACED) != pid ||
        !WIFSTOPPED(status)) {
        ADD_FAILURE() << "could not stop the child (it was " << state << "): " << Ending(status);
    }
    (void)::kill(pid, SIGCONT);
}

void PlanInput(Input input, posix_spawn_file_actions_t* actions, ParentEnds& ends)
{
    switch (input) {
    case Input::Inherited:
        break;
    case Input::Closed:
        posix_spawn_file_actions_addclose(actions, STDIN_FILENO);
        break;
    case Input::Empty:
        ends.input_file = Fd(::open("/dev/null", O_RDONLY | O_CLOEXEC));
        posix_spawn_file_actions_adddup2(actions, ends.input_file.Get(), STDIN_FILENO);
        break;
    case Input::Data:
        ends.input = MakePipe();
        if (::write(ends.input.write.Get(), kInputData.data(), kInputData.size()) !=
            static_cast<ssize_t>(kInputData.size())) {
            ADD_FAILURE() << "could not fill the input pipe";
        }
        ends.input.write.Reset();
        posix_spawn_file_actions_adddup2(actions, ends.input.read.Get(), STDIN_FILENO);
        break;
    }
}

void PlanOutput(Output output, posix_spawn_file_actions_t* actions, ParentEnds& ends)
{
    switch (output) {
    case Output::Pipe:
        ends.output = MakePipe();
        posix_spawn_file_actions_adddup2(actions, ends.output.write.Get(), STDOUT_FILENO);
        break;
    case Output::Packets:
        ends.output = MakePipe(O_DIRECT);
        posix_spawn_file_actions_adddup2(actions, ends.output.write.Get(), STDOUT_FILENO);
        break;
    case Output::File:
    case Output::FileSizeLimited: {
        std::string name = (std::filesystem::temp_directory_path() / "answer-out-XXXXXX").string();
        ends.output_file = Fd(::mkostemp(name.data(), O_CLOEXEC));
        if (!ends.output_file.Valid()) {
            ADD_FAILURE() << "mkostemp: " << std::strerror(errno);
        } else {
            ::unlink(name.c_str());
        }
        posix_spawn_file_actions_adddup2(actions, ends.output_file.Get(), STDOUT_FILENO);
        break;
    }
    case Output::DevFull:
        ends.output_file = Fd(::open("/dev/full", O_WRONLY | O_CLOEXEC));
        posix_spawn_file_actions_adddup2(actions, ends.output_file.Get(), STDOUT_FILENO);
        break;
    case Output::Closed:
        posix_spawn_file_actions_addclose(actions, STDOUT_FILENO);
        break;
    case Output::ReaderGone:
        ends.output = MakePipe();
        ends.output.read.Reset();
        posix_spawn_file_actions_adddup2(actions, ends.output.write.Get(), STDOUT_FILENO);
        break;
    case Output::StoppedInWrite:
    case Output::SendTimeoutExpires:
        ends.output = MakeStalledSocket(
            ends.filler, output == Output::StoppedInWrite ? kLongSendTimeout : kShortSendTimeout);
        posix_spawn_file_actions_adddup2(actions, ends.output.write.Get(), STDOUT_FILENO);
        break;
    case Output::FullNonBlocking:
    case Output::FullNonBlockingReaderLeaves:
        ends.output = MakePipe();
        ends.filler = Fill(ends.output.write.Get());
        posix_spawn_file_actions_adddup2(actions, ends.output.write.Get(), STDOUT_FILENO);
        break;
    }
}

// Standard error is a packet-mode pipe, so that its writes are counted, a
// stalled socket, or a full non-blocking pipe.
void PlanError(ErrorOutput error, posix_spawn_file_actions_t* actions, ParentEnds& ends)
{
    switch (error) {
    case ErrorOutput::Packets:
        ends.error = MakePipe(O_DIRECT);
        break;
    case ErrorOutput::StoppedInWrite:
        ends.error = MakeStalledSocket(ends.error_filler, kLongSendTimeout);
        break;
    case ErrorOutput::FullNonBlocking:
        ends.error = MakePipe();
        ends.error_filler = Fill(ends.error.write.Get());
        break;
    }
    posix_spawn_file_actions_adddup2(actions, ends.error.write.Get(), STDERR_FILENO);
}

// The child starts with no signal blocked and SIGPIPE and SIGXFSZ each
// either at its default or, inherited from the test, ignored.
void PlanSignals(const Invocation& how, posix_spawnattr_t* attr)
{
    sigset_t signals;
    sigemptyset(&signals);
    posix_spawnattr_setsigmask(attr, &signals);
    if (how.sigpipe == Sigpipe::Default) {
        sigaddset(&signals, SIGPIPE);
    }
    if (how.sigxfsz == Sigxfsz::Default) {
        sigaddset(&signals, SIGXFSZ);
    }
    posix_spawnattr_setsigdefault(attr, &signals);
    posix_spawnattr_setflags(attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
}

// The null-terminated array of pointers that exec takes.
std::vector<char*> Pointers(std::vector<std::string>& strings)
{
    std::vector<char*> pointers(strings.size() + 1, nullptr);
    // exec takes char*, which only a string that is not const gives.
    // cppcheck-suppress constParameterReference
    const auto data = [](std::string& text) { return text.data(); };
    std::ranges::transform(strings, pointers.begin(), data);
    return pointers;
}

// Reads both pipes together until both reach end of file, so that neither
// can fill up and stall the child while the other is being read. A child
// that has not ended within kPatience is killed, and the row fails.
// (result is written through the pointers in sinks and counts, which
// cppcheck does not follow.)
// cppcheck-suppress constParameterReference
void Drain(pid_t pid, const Fd& out, const Fd& err, Result& result)
{
    std::array<pollfd, 2> watched{{{.fd = out.Get(), .events = POLLIN, .revents = 0},
                                   {.fd = err.Get(), .events = POLLIN, .revents = 0}}};
    const std::array<std::string*, 2> sinks{&result.out, &result.err};
    const std::array<int*, 2> counts{&result.out_writes, &result.err_writes};
    const auto deadline = Clock::now() + kPatience;
    bool killed = false;
    while (watched[0].fd >= 0 || watched[1].fd >= 0) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        const int timeout = killed ? -1 : static_cast<int>(std::max<std::int64_t>(left.count(), 0));
        const int ready = ::poll(watched.data(), watched.size(), timeout);
        if (ready < 0) {
            if (errno == EINTR) {
                continue;
            }
            ADD_FAILURE() << "poll: " << std::strerror(errno);
            return;
        }
        if (ready == 0) {
            ADD_FAILURE() << "answer had not ended after " << kPatience.count() << " s; killed";
            // The helpers' children as well, which hold the same descriptors.
            for (const pid_t process : Lineage(pid)) {
                (void)::kill(process, SIGKILL);
            }
            killed = true;
            continue;
        }
        for (std::size_t i = 0; i < watched.size(); ++i) {
            if (watched[i].fd < 0 || watched[i].revents == 0) {
                continue;
            }
            std::array<char, kChunk> buffer{};
            const ssize_t n = ::read(watched[i].fd, buffer.data(), buffer.size());
            if (n > 0) {
                sinks[i]->append(buffer.data(), static_cast<std::size_t>(n));
                ++*counts[i];
            } else if (n == 0 || errno != EINTR) {
                watched[i].fd = -1;  // poll skips negative descriptors
            }
        }
    }
}

// The command line that runs program as the invocation says: each helper
// sets up its condition and then becomes the program.
std::vector<std::string> Command(const std::string& program, const Invocation& how)
{
    std::vector<std::string> command{program};
    command.insert(command.end(), how.args.begin(), how.args.end());
    if (!how.deny.empty()) {
        std::vector<std::string> denials{ANSWER_FAIL_SYSCALL};
        for (const Denial& deny : how.deny) {
            denials.insert(denials.end(),
                           {deny.call, deny.fd == kAnyFd ? "any" : std::to_string(deny.fd),
                            std::to_string(deny.error)});
        }
        command.insert(command.begin(), denials.begin(), denials.end());
    }
    if (how.script) {
        const Script& script = *how.script;
        command.insert(command.begin(),
                       {ANSWER_SCRIPT_WRITES, std::to_string(script.fd), script.outcomes});
    }
    if (how.starve_heap) {
        command.insert(command.begin(), ANSWER_STARVE_HEAP);
    }
    return command;
}

// What the test does to the running child before it reads what came out.
void ActOnRunningChild(pid_t pid, const Invocation& how, ParentEnds& ends)
{
    if (how.output == Output::StoppedInWrite || how.error == ErrorOutput::StoppedInWrite) {
        const int fd = how.output == Output::StoppedInWrite ? STDOUT_FILENO : STDERR_FILENO;
        for (int stop = 0; stop < how.stops; ++stop) {
            StopAndContinue(pid, fd);
        }
    }
    if (how.output == Output::FullNonBlocking || how.error == ErrorOutput::FullNonBlocking) {
        (void)AwaitSleep(pid);
    }
    // Asleep, in its write or already waiting for room once the send timed
    // out (a moment, which a poll for the write alone could miss), the child
    // is left for many times the send timeout before the socket is drained.
    if (how.output == Output::SendTimeoutExpires) {
        (void)AwaitSleep(pid);
        constexpr int kTimeouts = 20;
        std::this_thread::sleep_for(kTimeouts * kShortSendTimeout);
    }
    if (how.output == Output::FullNonBlockingReaderLeaves) {
        (void)AwaitSleep(pid);
        ends.output.read.Reset();
        ends.filler = 0;
    }
}

bool DevFullFails()
{
    const Fd full(::open("/dev/full", O_WRONLY | O_CLOEXEC));
    return full.Valid() && ::write(full.Get(), "x", 1) < 0 && errno == ENOSPC;
}

}  // namespace

std::string Ending(int status)
{
    if (WIFEXITED(status)) {
        return "exited with status " + std::to_string(WEXITSTATUS(status));
    }
    if (WIFSIGNALED(status)) {
        const int number = WTERMSIG(status);
        return "killed by signal " + std::to_string(number) + " (" + strsignal(number) + ")";
    }
    return "ended oddly, wait status " + std::to_string(status);
}

Result Spawn(const std::string& program, const Invocation& how)
{
    Result result;

    // The test itself must survive writing to a pipe whose reader is gone;
    // the child's disposition is set explicitly. The test never meets a
    // file size limit: ignoring SIGXFSZ is only for the child to inherit.
    (void)::signal(SIGPIPE, SIG_IGN);
    (void)::signal(SIGXFSZ, SIG_IGN);
    // Were the test started with 0, 1 or 2 closed, a pipe made here could
    // land on one of them and be clobbered by the child's own set-up.
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
        if (::fcntl(fd, F_GETFD) < 0) {
            (void)::open("/dev/null", O_RDWR);  // takes the lowest free descriptor
        }
    }

    ParentEnds ends;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    PlanInput(how.input, &actions, ends);
    PlanOutput(how.output, &actions, ends);
    PlanError(how.error, &actions, ends);

    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    PlanSignals(how, &attr);

    std::vector<std::string> argv_strings = Command(program, how);
    const std::vector<char*> argv = Pointers(argv_strings);
    std::vector<std::string> env_strings = how.env.value_or(std::vector<std::string>{});
    const std::vector<char*> envp = Pointers(env_strings);

    // The child inherits a file size limit, and no core file for the signal
    // that passing it raises, from the test, which puts its own limits back
    // once the child has started.
    rlimit file_size{};
    rlimit core{};
    ::getrlimit(RLIMIT_FSIZE, &file_size);
    ::getrlimit(RLIMIT_CORE, &core);
    if (how.output == Output::FileSizeLimited) {
        const rlimit limited{.rlim_cur = kFileSizeLimit, .rlim_max = file_size.rlim_max};
        const rlimit no_core{.rlim_cur = 0, .rlim_max = core.rlim_max};
        if (::setrlimit(RLIMIT_FSIZE, &limited) != 0 || ::setrlimit(RLIMIT_CORE, &no_core) != 0) {
            ADD_FAILURE() << "setrlimit: " << std::strerror(errno);
        }
    }
    pid_t pid = 0;
    const int spawn_error = ::posix_spawnp(&pid, argv[0], &actions, &attr, argv.data(),
                                           how.env ? envp.data() : environ);
    ::setrlimit(RLIMIT_FSIZE, &file_size);
    ::setrlimit(RLIMIT_CORE, &core);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    if (spawn_error != 0) {
        ADD_FAILURE() << "could not start " << program << ": " << std::strerror(spawn_error);
        return result;
    }
    result.started = true;

    // Only the child may hold the write ends, so that reading meets end of
    // file when it exits.
    ends.output.write.Reset();
    ends.error.write.Reset();
    ActOnRunningChild(pid, how, ends);
    Drain(pid, ends.output.read, ends.error.read, result);
    // What the test queued comes first; the child's bytes follow it.
    for (auto [filler, bytes] :
         {std::pair{ends.filler, &result.out}, std::pair{ends.error_filler, &result.err}}) {
        const std::string queued = bytes->substr(0, filler);
        EXPECT_EQ(std::string(filler, kFiller), queued) << "the queued bytes came back changed";
        bytes->erase(0, queued.size());
    }

    while (::waitpid(pid, &result.status, 0) < 0) {
        if (errno != EINTR) {
            ADD_FAILURE() << "waitpid: " << std::strerror(errno);
            break;
        }
    }

    if ((how.output == Output::File || how.output == Output::FileSizeLimited) &&
        ends.output_file.Valid()) {
        ::lseek(ends.output_file.Get(), 0, SEEK_SET);
        result.out = ReadAll(ends.output_file.Get());
    }
    if (how.input == Input::Data) {
        result.unread_input = ReadAll(ends.input.read.Get());
    }
    return result;
}

Result RunAnswer(const Invocation& how)
{
    return Spawn(BinaryPath(how.build), how);
}

namespace {

// Whether the ELF file at path, of this target's class and byte order, has a
// PT_INTERP program header; false for anything unreadable.
template <class Header, class ProgramHeader>
bool HasInterpreter(std::ifstream& file)
{
    Header header{};
    if (!file.read(reinterpret_cast<char*>(&header), sizeof header)) {  // NOLINT
        return false;
    }
    for (unsigned i = 0; i < header.e_phnum; ++i) {
        ProgramHeader program{};
        file.seekg(static_cast<std::streamoff>(header.e_phoff + (i * header.e_phentsize)));
        if (!file.read(reinterpret_cast<char*>(&program), sizeof program)) {  // NOLINT
            return false;
        }
        if (program.p_type == PT_INTERP) {
            return true;
        }
    }
    return false;
}

}  // namespace

bool StartsUnderTheLoader(Build build)
{
    std::ifstream file(BinaryPath(build), std::ios::binary);
    std::array<char, EI_NIDENT> ident{};
    if (!file.read(ident.data(), ident.size())) {
        return false;
    }
    file.seekg(0);
    return ident.at(EI_CLASS) == ELFCLASS64 ? HasInterpreter<Elf64_Ehdr, Elf64_Phdr>(file)
                                            : HasInterpreter<Elf32_Ehdr, Elf32_Phdr>(file);
}

std::string MissingPrerequisite(const Invocation& how)
{
    if (how.output == Output::DevFull && !DevFullFails()) {
        return "/dev/full is missing or does not fail writes with ENOSPC "
               "(it is a device of the kernel, made by udev or the container)";
    }
    if (how.starve_heap) {
        // A program linked as the dynamic answer is, under the same helper
        // and environment, must fail a small allocation.
        Invocation probe = how;
        probe.deny.clear();
        probe.output = Output::Pipe;
        const Result result = Spawn(ANSWER_HEAP_PROBE, probe);
        if (Ending(result.status) != "exited with status 0") {
            return "heap_probe did not show a starved heap under starve_heap (" +
                   Ending(result.status) + "; " + result.err +
                   "): is the C library's allocator replaced, by a sanitizer for instance?";
        }
    }
    return "";
}

}  // namespace answer_tests
