// The harness of the black-box suite: it starts the answer executable as a
// child process with exactly the arguments, environment and descriptors an
// invocation asks for, and collects the bytes on its standard output and
// standard error and how it ended.
//
// ANSWER_BINARY in the environment selects the executable under test (an
// installed or packaged copy), and ANSWER_DYNAMIC_BINARY the dynamically
// linked one that some rows need; by default each is the one this build made.
#ifndef ANSWER_TESTS_CHILD_HPP
#define ANSWER_TESTS_CHILD_HPP

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace answer_tests {

// Fails the test when the machine lacks what it relies on. A macro, because
// ASSERT_TRUE returns from the test itself.
// NOLINTNEXTLINE(cppcoreguidelines-macro-usage)
#define REQUIRE_MACHINE(condition, reason)                                                         \
    ASSERT_TRUE(condition) << "missing prerequisite: " << (reason)

// How a process ended, in the words the tests compare: "exited with status
// 1", "killed by signal 13 (Broken pipe)".
std::string Ending(int status);

enum class Input {
    Inherited,  // the test's own standard input
    Closed,     // descriptor 0 not open
    Empty,      // /dev/null
    Data,       // a pipe holding bytes, its writer closed
};

enum class Output {
    Pipe,        // a pipe the test reads
    Packets,     // a packet-mode pipe, whose reads count the child's writes
    File,        // a regular file the test reads afterwards
    DevFull,     // every write fails with ENOSPC
    Closed,      // descriptor 1 not open
    ReaderGone,  // a pipe whose read end is already closed
    // A socket whose send buffer is full and which has a send timeout: the
    // child blocks in write(2), is stopped and continued there (as often as
    // Invocation::stops says, each time it blocks again), which makes the
    // write fail with EINTR, and only then is the socket drained.
    StoppedInWrite,
    // A full pipe whose open file description is non-blocking, so that the
    // child's write fails with EAGAIN; once the child sleeps, the pipe is
    // drained, or (ReaderLeaves) its read end is closed.
    FullNonBlocking,
    FullNonBlockingReaderLeaves,
    // The same socket with a send timeout that expires while the child is
    // blocked in write(2), which then fails with EAGAIN; only after many
    // times the timeout is the socket drained.
    SendTimeoutExpires,
    // A regular file, with the child's RLIMIT_FSIZE (kFileSizeLimit) one
    // byte short of the line, so that what fits holds the value's digits:
    // the write that would pass it raises SIGXFSZ and fails with EFBIG.
    FileSizeLimited,
};

inline constexpr int kFileSizeLimit = 19;

// Where standard error goes.
enum class ErrorOutput {
    Packets,          // a packet-mode pipe, whose reads count the child's writes
    StoppedInWrite,   // as Output::StoppedInWrite
    FullNonBlocking,  // as Output::FullNonBlocking
};

// The dispositions of the signals a failed write may raise, SIGPIPE and
// SIGXFSZ: at their defaults, or one of them ignored.
enum class Sigpipe { Default, Ignored };
enum class Sigxfsz { Default, Ignored };

// Which build of answer runs.
enum class Build {
    UnderTest,  // the one under test (ANSWER_BINARY, or this build's)
    Dynamic,    // a dynamically linked one (ANSWER_DYNAMIC_BINARY, or this build's)
};

// For Denial::fd: the call fails whatever its arguments.
inline constexpr int kAnyFd = -1;

// One system call on one descriptor made to fail in the child.
struct Denial {
    const char* call;  // "write", "close" or "select"
    int fd;            // or kAnyFd
    int error;
};

// The first writes on one descriptor ended as the test says (script_writes):
// outcomes such as "7,5" (short writes of 7 and 5 bytes), "-4,0" (EINTR,
// then a write that returns 0), "-4*999" (999 EINTRs), "claim100" (100
// bytes said to be written, none written) or "-11+nofile0" (EAGAIN, the
// child's RLIMIT_NOFILE lowered to 0 before the call returns); after a
// slash, the first waits for room made to fail: "-11/-4*998" (EAGAIN, then
// 998 waits interrupted).
struct Script {
    int fd;
    const char* outcomes;
};

struct Invocation {
    std::vector<std::string> args{};                // after argv[0]
    std::optional<std::vector<std::string>> env{};  // unset: the test's own
    Input input = Input::Empty;
    Output output = Output::Pipe;
    ErrorOutput error = ErrorOutput::Packets;
    Sigpipe sigpipe = Sigpipe::Default;
    Sigxfsz sigxfsz = Sigxfsz::Default;
    std::vector<Denial> deny{};  // each made to fail, all at once
    std::optional<Script> script{};
    bool starve_heap = false;  // run under starve_heap: no allocation can succeed
    int stops = 1;             // how often StoppedInWrite stops and continues the child
    Build build = Build::UnderTest;
};

struct Result {
    bool started = false;
    std::string out;           // what reached standard output, if captured
    int out_writes = 0;        // how many writes brought it (Output::Packets)
    std::string err;           // what reached standard error
    int err_writes = 0;        // how many writes brought that
    std::string unread_input;  // what the child left of its standard input
    int status = 0;            // wait status
};

constexpr std::string_view kInputData = "42\nsome input the program must not read\n";

// Runs program with the given invocation and collects what it did. A program
// still running well after the harness has done with it (kPatience) is
// killed, and the test fails.
Result Spawn(const std::string& program, const Invocation& how);

Result RunAnswer(const Invocation& how);

// Whether the build of answer runs under the dynamic loader: its ELF file
// names a program interpreter (PT_INTERP).
bool StartsUnderTheLoader(Build build);

// What the machine lacks for this invocation, or "" when it has it all: a
// /dev/full that fails writes, a heap that starve_heap really starves.
std::string MissingPrerequisite(const Invocation& how);

// Names a table's row for the test list.
struct RowName {
    template <class Row>
    std::string operator()(const testing::TestParamInfo<Row>& row) const
    {
        return row.param.name;
    }
};

}  // namespace answer_tests

#endif
