// Black-box tests of the answer executable, as tables of cases: what it is
// given, and the bytes and ending that must come of it. Every case starts
// the program as a child process (child.hpp). A test that needs something
// from the machine (a comma locale, a /dev/full that fails) first proves
// that it is there, and fails naming the Debian package that provides it if
// not: no test is ever skipped. The comma locale is compiled once per ctest
// run (ANSWER_LOCALE_DIR names where). Failure messages show the bytes
// escaped, as GoogleTest prints strings.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "child.hpp"

namespace answer_tests {
namespace {

// The bytes that every test and gate expects, each kept once, in a file of
// tests/expected (ANSWER_EXPECTED_DIR). A file that cannot be read gives a
// text that no output matches, naming it.
std::string Expected(const char* name)
{
    const std::string path = std::string(ANSWER_EXPECTED_DIR) + "/" + name;
    const std::ifstream file(path, std::ios::binary);
    std::ostringstream bytes;
    if (!(bytes << file.rdbuf())) {
        return "(cannot read " + path + ")";
    }
    return bytes.str();
}

// The line, as standard output must hold it.
const std::string& Line()
{
    static const std::string line = Expected("line");
    return line;
}

// What standard error holds when the line meets a full device.
const char* DeviceFullReport()
{
    static const std::string report = Expected("device-full");
    return report.c_str();
}

// What a file holds when its size limit cuts the line.
const char* LineCutAtTheSizeLimit()
{
    static const std::string cut = Line().substr(0, kFileSizeLimit);
    return cut.c_str();
}

// How a process ends that SIGXFSZ kills.
const char* KilledBySigxfsz()
{
    static const std::string ending = Ending(SIGXFSZ);
    return ending.c_str();
}

// ---------------------------------------------------------------------------
// The line is written, whatever the program is given.

// Failure messages name a table's row, not its bytes; the constraint makes
// this overload win over gtest's own. (clang-format lays out a requires
// clause differently from one release to the next.)
// clang-format off
template <class Row>
    requires requires(const Row& row) { row.name; }
void PrintTo(const Row& row, std::ostream* out)
{
    *out << row.name;
}
// clang-format on

struct LineCase {
    const char* name = nullptr;
    Invocation how;
};

// What some rows promise beyond the bytes: the line in one write, the
// input left unread.
void ExpectWritesAndInput(const Invocation& how, const Result& result)
{
    if (how.output == Output::Packets) {
        EXPECT_EQ(1, result.out_writes) << "the line must leave in one write";
    }
    if (how.input == Input::Data) {
        EXPECT_EQ(kInputData, result.unread_input) << "standard input was read";
    }
}

class LineIsWritten : public testing::TestWithParam<LineCase> {};

TEST_P(LineIsWritten, ExactBytesNothingOnStderrStatusZero)
{
    const Invocation& how = GetParam().how;
    const std::string missing = MissingPrerequisite(how);
    REQUIRE_MACHINE(missing.empty(), missing);
    const Result result = RunAnswer(how);
    ASSERT_TRUE(result.started);

    EXPECT_EQ(Line(), result.out) << "standard output";
    EXPECT_EQ("", result.err) << "standard error";
    EXPECT_EQ("exited with status 0", Ending(result.status));
    ExpectWritesAndInput(how, result);
}

INSTANTIATE_TEST_SUITE_P(
    Invocations, LineIsWritten,
    testing::Values(
        LineCase{"NoArguments", {}},
        LineCase{"OddArgumentsAreIgnored",
                 {.args = {"--help", "--version", "-x", "", "103.433", "--", "caf\xC3\xA9", "-"}}},
        LineCase{"EmptyEnvironment", {.env = std::vector<std::string>{}}},
        LineCase{"StdinClosed", {.input = Input::Closed}},
        LineCase{"StdinInherited", {.input = Input::Inherited}},
        LineCase{"StdinHoldingDataIsLeftUnread", {.input = Input::Data}},
        LineCase{"StdoutRegularFile", {.output = Output::File}},
        LineCase{"SigpipeIgnoredWithReaderPresent", {.sigpipe = Sigpipe::Ignored}},
        LineCase{"InOneWrite", {.output = Output::Packets}},
        // A stop and continue while the write is blocked (Ctrl-Z
        // then fg, a debugger attaching, a container paused) is
        // no failure: the line still arrives, once.
        LineCase{"WriteInterruptedByStopAndContinue", {.output = Output::StoppedInWrite}},
        // Each stop and continue of a write that really blocked counts
        // toward the bound as any interruption does: 999 in a row still
        // let the line through (and 1000 end the run, below).
        LineCase{"WriteStoppedAndContinued999Times",
                 {.output = Output::StoppedInWrite, .stops = 999}},
        // A caller's non-blocking pipe that is full for a while: answer
        // waits for room instead of failing.
        LineCase{"NonBlockingPipeFullUntilTheReaderCatchesUp", {.output = Output::FullNonBlocking}},
        // A socket whose send timeout (SO_SNDTIMEO) expires is full as a
        // non-blocking one is: answer waits for room, with no limit of its
        // own.
        LineCase{"SendTimeoutExpiresThenTheReaderCatchesUp",
                 {.output = Output::SendTimeoutExpires}},
        // Waiting for room needs no descriptor to spare: poll(2) would
        // refuse to watch one under an RLIMIT_NOFILE of 0.
        LineCase{"WaitingForRoomWithNoDescriptorsToSpare",
                 {.script = Script{STDOUT_FILENO, "-11+nofile0"}}},
        // Short writes are continued where they stopped: each byte once,
        // in order.
        LineCase{"ShortWritesAreContinued", {.script = Script{STDOUT_FILENO, "7,5"}}},
        // answer gives up after 1000 calls in a row that sent nothing.
        LineCase{"InterruptedJustShortOfTheBound", {.script = Script{STDOUT_FILENO, "-4*999"}}},
        // A full write counts toward the bound; the wait for room that
        // follows, once it ends with room, does not.
        LineCase{"FullJustShortOfTheBound", {.script = Script{STDOUT_FILENO, "-11*999"}}},
        // Waits for room count toward the same bound: one write that
        // would block, then 998 interrupted waits, still let the line
        // through (and 999 end the run, below).
        LineCase{"WaitInterruptedJustShortOfTheBound",
                 {.script = Script{STDOUT_FILENO, "-11/-4*998"}}},
        // The count starts again whenever bytes go out: more interruptions
        // than the bound in all, never the bound in a row.
        LineCase{"InterruptionsCountAfreshAfterProgress",
                 {.script = Script{STDOUT_FILENO, "-4*600,1,-4*600"}}},
        LineCase{"InOneWriteWithTheHeapStarved",
                 {.env = std::vector<std::string>{},
                  .output = Output::Packets,
                  .starve_heap = true,
                  .build = Build::Dynamic}}),
    RowName{});

// ---------------------------------------------------------------------------
// A line that cannot be written is reported, never passed off as success.

struct FailureCase {
    const char* name = nullptr;
    Invocation how;
    const char* expected_err = nullptr;
    const char* expected_ending = nullptr;
    const char* expected_out = nullptr;  // checked where given
};

// The report, in one write, and how the process ended.
void ExpectReport(const FailureCase& c, const Result& result)
{
    if (c.expected_out != nullptr) {
        EXPECT_EQ(c.expected_out, result.out) << "standard output";
    }
    EXPECT_EQ(c.expected_err, result.err) << "standard error";
    if (*c.expected_err != '\0' && c.how.error == ErrorOutput::Packets) {
        EXPECT_EQ(1, result.err_writes) << "the report must leave in one write";
    }
    EXPECT_EQ(c.expected_ending, Ending(result.status));
}

class WriteFailure : public testing::TestWithParam<FailureCase> {};

TEST_P(WriteFailure, IsReportedAndEndsTheProcess)
{
    const FailureCase& c = GetParam();
    const std::string missing = MissingPrerequisite(c.how);
    REQUIRE_MACHINE(missing.empty(), missing);

    const Result result = RunAnswer(c.how);
    ASSERT_TRUE(result.started);

    ExpectReport(c, result);
}

// Errors that only close(2) reports are those of NFS and of FUSE file
// systems that cache writes; here a filter makes the call fail instead.
INSTANTIATE_TEST_SUITE_P(
    Outputs, WriteFailure,
    testing::Values(
        FailureCase{
            "DeviceFull", {.output = Output::DevFull}, DeviceFullReport(), "exited with status 1"},
        // With an environment of its own: a library the
        // caller preloads (libfaketime, under reprotest) may
        // open a file, which takes the closed descriptor.
        FailureCase{"StdoutClosed",
                    {.env = std::vector<std::string>{}, .output = Output::Closed},
                    "answer: write error: Bad file descriptor\n",
                    "exited with status 1"},
        FailureCase{"ReaderGoneSigpipeIgnored",
                    {.output = Output::ReaderGone, .sigpipe = Sigpipe::Ignored},
                    "answer: write error: Broken pipe\n",
                    "exited with status 1"},
        FailureCase{"ReaderGoneSigpipeDefault",
                    {.output = Output::ReaderGone},
                    "",
                    "killed by signal 13 (Broken pipe)"},
        FailureCase{"WriteFailsWithIoError",
                    {.deny = {Denial{"write", STDOUT_FILENO, EIO}}},
                    "answer: write error: Input/output error\n",
                    "exited with status 1"},
        // An errno the C library has no text for is named by
        // its number.
        FailureCase{"WriteFailsWithUnknownErrno",
                    {.deny = {Denial{"write", STDOUT_FILENO, 1234}}},
                    "answer: write error: Unknown error 1234\n",
                    "exited with status 1"},
        // A count larger than the write was given breaks
        // write(2)'s contract: nothing more is sent, from past
        // the line or otherwise.
        FailureCase{"WriteClaimsMoreThanAsked",
                    {.script = Script{STDOUT_FILENO, "claim100"}},
                    "answer: write error: Input/output error\n",
                    "exited with status 1",
                    ""},
        FailureCase{"WriteClaimsOneByteMoreThanAsked",
                    {.script = Script{STDOUT_FILENO, "claim21"}},
                    "answer: write error: Input/output error\n",
                    "exited with status 1",
                    ""},
        FailureCase{"NonBlockingPipeFullThenReaderGone",
                    {.output = Output::FullNonBlockingReaderLeaves},
                    "",
                    "killed by signal 13 (Broken pipe)"},
        FailureCase{"NonBlockingPipeFullThenReaderGoneSigpipeIgnored",
                    {.output = Output::FullNonBlockingReaderLeaves, .sigpipe = Sigpipe::Ignored},
                    "answer: write error: Broken pipe\n",
                    "exited with status 1"},
        // A file size limit (RLIMIT_FSIZE) that the line passes: the
        // kernel takes what fits and raises SIGXFSZ at the rest, whose
        // default action ends the process, as SIGPIPE's does; ignored, the
        // write fails and is reported.
        FailureCase{"FileSizeLimitPassed",
                    {.output = Output::FileSizeLimited},
                    "",
                    KilledBySigxfsz(),
                    LineCutAtTheSizeLimit()},
        FailureCase{"FileSizeLimitPassedSigxfszIgnored",
                    {.output = Output::FileSizeLimited, .sigxfsz = Sigxfsz::Ignored},
                    "answer: write error: File too large\n",
                    "exited with status 1",
                    LineCutAtTheSizeLimit()},
        // Interruptions with no signal behind them, or a
        // descriptor that is never ready, end the retries.
        FailureCase{"EveryWriteInterrupted",
                    {.deny = {Denial{"write", STDOUT_FILENO, EINTR}}},
                    "answer: write error: Interrupted system call\n",
                    "exited with status 1"},
        FailureCase{"EveryWriteWouldBlock",
                    {.deny = {Denial{"write", STDOUT_FILENO, EAGAIN}}},
                    "answer: write error: Resource temporarily unavailable\n",
                    "exited with status 1"},
        // Waiting for room fails as writing does: an
        // interrupted wait counts toward the bound, and any
        // other failure of it is the reason.
        FailureCase{
            "WaitAlwaysInterrupted",
            {.deny = {Denial{"write", STDOUT_FILENO, EAGAIN}, Denial{"select", kAnyFd, EINTR}}},
            "answer: write error: Interrupted system call\n",
            "exited with status 1"},
        FailureCase{
            "WaitFailsWithNoMemory",
            {.deny = {Denial{"write", STDOUT_FILENO, EAGAIN}, Denial{"select", kAnyFd, ENOMEM}}},
            "answer: write error: Cannot allocate memory\n",
            "exited with status 1"},
        // The reason is that of the call that failed last,
        // which gave none.
        FailureCase{"InterruptedUpToTheBound",
                    {.script = Script{STDOUT_FILENO, "-4*1000"}},
                    "answer: write error: Interrupted system call\n",
                    "exited with status 1"},
        FailureCase{"FullUpToTheBound",
                    {.script = Script{STDOUT_FILENO, "-11*1000"}},
                    "answer: write error: Resource temporarily unavailable\n",
                    "exited with status 1",
                    ""},
        FailureCase{"WaitInterruptedUpToTheBound",
                    {.script = Script{STDOUT_FILENO, "-11/-4*999"}},
                    "answer: write error: Interrupted system call\n",
                    "exited with status 1",
                    ""},
        FailureCase{"NothingWrittenAfterAnInterruption",
                    {.script = Script{STDOUT_FILENO, "-4,0"}},
                    "answer: write error\n",
                    "exited with status 1"},
        FailureCase{"WriteStoppedAndContinued1000Times",
                    {.output = Output::StoppedInWrite, .stops = 1000},
                    "answer: write error: Interrupted system call\n",
                    "exited with status 1"},
        // The report waits for room on a full non-blocking standard
        // error as the line does, also with no descriptor to spare.
        FailureCase{
            "ReportWaitsForAFullNonBlockingStderr",
            {.error = ErrorOutput::FullNonBlocking, .deny = {Denial{"write", STDOUT_FILENO, EIO}}},
            "answer: write error: Input/output error\n",
            "exited with status 1"},
        FailureCase{
            "ReportWaitsWithNoDescriptorsToSpare",
            {.error = ErrorOutput::FullNonBlocking, .script = Script{STDOUT_FILENO, "-5+nofile0"}},
            "answer: write error: Input/output error\n",
            "exited with status 1"},
        FailureCase{"ReportInterruptedByStopAndContinue",
                    {.output = Output::DevFull, .error = ErrorOutput::StoppedInWrite},
                    DeviceFullReport(),
                    "exited with status 1"},
        FailureCase{"CloseReportsNoSpace",
                    {.deny = {Denial{"close", STDOUT_FILENO, ENOSPC}}},
                    DeviceFullReport(),
                    "exited with status 1"},
        FailureCase{"CloseReportsQuota",
                    {.deny = {Denial{"close", STDOUT_FILENO, EDQUOT}}},
                    "answer: write error: Disk quota exceeded\n",
                    "exited with status 1"},
        // Whether the line was kept is then unknown: a caller
        // told of a failure can retry, one told of success
        // never learns the line was lost.
        FailureCase{"CloseInterrupted",
                    {.deny = {Denial{"close", STDOUT_FILENO, EINTR}}},
                    "answer: write error: Interrupted system call\n",
                    "exited with status 1"},
        FailureCase{"CloseReportsIoError",
                    {.deny = {Denial{"close", STDOUT_FILENO, EIO}}},
                    "answer: write error: Input/output error\n",
                    "exited with status 1"},
        // A close that fails is a failure even when it gives no reason
        // (an interposer that leaves errno 0), as a write that sends
        // nothing is. The sanitizers' runtime must come first among the
        // libraries, which a preloaded one would otherwise upset.
        FailureCase{"CloseFailsGivingNoReason",
                    {.env = std::vector<std::string>{"LD_PRELOAD=" ANSWER_CLOSE_NO_REASON,
                                                     "ASAN_OPTIONS=verify_asan_link_order=0"},
                     .build = Build::Dynamic},
                    "answer: write error\n",
                    "exited with status 1",
                    Line().c_str()},
        // A line that failed is not closed on: the write's reason is the
        // one reported, whatever close would have said.
        FailureCase{
            "WriteFailsWithNoSpaceAndCloseWithIoError",
            {.deny = {Denial{"write", STDOUT_FILENO, ENOSPC}, Denial{"close", STDOUT_FILENO, EIO}}},
            DeviceFullReport(),
            "exited with status 1"},
        // The report itself must need no memory.
        FailureCase{"DeviceFullWithTheHeapStarved",
                    {.env = std::vector<std::string>{},
                     .output = Output::DevFull,
                     .starve_heap = true,
                     .build = Build::Dynamic},
                    DeviceFullReport(),
                    "exited with status 1"}),
    RowName{});

// Every reason the C library has for a failed write, and numbers it has no
// text for, reaches standard error whole: the report's fixed room holds the
// longest. EINTR and EAGAIN are retried rather than reported at once.
TEST(WriteErrors, EveryWriteErrorIsReportedWhole)
{
    constexpr int kLastKnown = 133;  // EHWPOISON, the highest Linux has
    constexpr int kHighest = 4095;   // the highest a system call can return
    std::vector<int> errors;
    for (int error = 1; error <= kLastKnown + 1; ++error) {
        if (error != EINTR && error != EAGAIN) {
            errors.push_back(error);
        }
    }
    errors.push_back(kHighest);
    for (const int error : errors) {
        const Result result =
            RunAnswer({.deny = {Denial{.call = "write", .fd = STDOUT_FILENO, .error = error}}});
        ASSERT_TRUE(result.started);
        EXPECT_EQ(std::string("answer: write error: ") + std::strerror(error) + "\n", result.err)
            << "errno " << error;
        EXPECT_EQ("exited with status 1", Ending(result.status)) << "errno " << error;
    }
}

// ---------------------------------------------------------------------------
// The program reads no variable, but the dynamic loader, which starts a
// dynamically linked answer, reads its own and does what ld.so(8) says of
// each, on its own descriptors and with the exit status it gives. A static
// answer has no loader, and the same variables change nothing.

// What the loader writes for each variable, and that the line follows it
// or never comes.
void AuxvThenLine(const Result& result)
{
    EXPECT_TRUE(result.out.starts_with("AT_") && result.out.ends_with(Line())) << result.out;
    EXPECT_EQ("", result.err);
}

void LibrariesAndNoLine(const Result& result)
{
    EXPECT_TRUE(result.out.find("libc.so") != std::string::npos &&
                result.out.find(Line()) == std::string::npos)
        << result.out;
    EXPECT_EQ("", result.err);
}

void WarningThenLine(const Result& result)
{
    EXPECT_EQ(Line(), result.out);
    EXPECT_NE(std::string::npos, result.err.find("LD_PRELOAD")) << result.err;
}

void TraceThenLine(const Result& result)
{
    EXPECT_EQ(Line(), result.out);
    EXPECT_NE(std::string::npos, result.err.find("find library=")) << result.err;
}

struct LoaderEffect {
    const char* variable = nullptr;
    void (*expect)(const Result&) = nullptr;
};

const LoaderEffect kShowAuxv{.variable = "LD_SHOW_AUXV=1", .expect = AuxvThenLine};
const LoaderEffect kTraceLoadedObjects{.variable = "LD_TRACE_LOADED_OBJECTS=1",
                                       .expect = LibrariesAndNoLine};
const LoaderEffect kPreloadMissing{.variable = "LD_PRELOAD=/nonexistent/answer.so",
                                   .expect = WarningThenLine};
const LoaderEffect kDebug{.variable = "LD_DEBUG=libs", .expect = TraceThenLine};

struct LoaderCase {
    const char* name = nullptr;
    LoaderEffect effect;
    Build build = Build::UnderTest;
};

class LoaderVariable : public testing::TestWithParam<LoaderCase> {};

TEST_P(LoaderVariable, ReachesOnlyADynamicBuild)
{
    const LoaderCase& row = GetParam();
    const Result result =
        RunAnswer({.env = std::vector<std::string>{row.effect.variable}, .build = row.build});
    ASSERT_TRUE(result.started);
    EXPECT_EQ("exited with status 0", Ending(result.status));

    if (StartsUnderTheLoader(row.build)) {
        row.effect.expect(result);
    } else {
        EXPECT_EQ(Line(), result.out);
        EXPECT_EQ("", result.err);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Builds, LoaderVariable,
    testing::Values(LoaderCase{"ShowAuxv", kShowAuxv, Build::UnderTest},
                    LoaderCase{"TraceLoadedObjects", kTraceLoadedObjects, Build::UnderTest},
                    LoaderCase{"PreloadMissing", kPreloadMissing, Build::UnderTest},
                    LoaderCase{"Debug", kDebug, Build::UnderTest},
                    LoaderCase{"ShowAuxv_Dynamic", kShowAuxv, Build::Dynamic},
                    LoaderCase{"TraceLoadedObjects_Dynamic", kTraceLoadedObjects, Build::Dynamic},
                    LoaderCase{"PreloadMissing_Dynamic", kPreloadMissing, Build::Dynamic},
                    LoaderCase{"Debug_Dynamic", kDebug, Build::Dynamic}),
    RowName{});

// ---------------------------------------------------------------------------
// A locale whose decimal separator is a comma does not reach the output.

const char* const kCommaLocale = "de_DE.UTF-8";

// Each variable that can select the locale, against the build under test
// and against the dynamic build. A program that took the environment's
// locale (std::locale(""), or setlocale and a C library call) would print
// 103,1 in the dynamic build. The static build does not show every such
// fault: with a static-pie libstdc++, std::cout imbued with std::locale("")
// takes the locale's name from the environment but not its numeric data and
// prints 103.1, while std::setlocale(LC_ALL, "") first, or a C program's
// setlocale and printf, print 103,1 there too. So the dynamic rows catch the
// first fault; the rows against the build under test are what a user of
// that build relies on.
struct LocaleCase {
    const char* name = nullptr;
    const char* variable = nullptr;
    Build build = Build::UnderTest;
};

class CommaLocale : public testing::TestWithParam<LocaleCase> {
protected:
    void SetUp() override
    {
        const char* dir = std::getenv("ANSWER_LOCALE_DIR");
        REQUIRE_MACHINE(dir != nullptr && *dir != '\0',
                        "ANSWER_LOCALE_DIR names no compiled comma locale: run the suite "
                        "through ctest, whose locale.compile makes it (tests/make_locale.sh)");
        dir_ = dir;
        // Prove that the compiled locale loads and really uses a comma, the
        // same way the program under test would be given it, with a program
        // built for the same target.
        Invocation query;
        query.env = Environment("LC_ALL");
        const std::string radix = Spawn(ANSWER_LOCALE_PROBE, query).out;
        REQUIRE_MACHINE(radix == ",\n", "no de_DE.UTF-8 locale with a decimal comma in " +
                                            dir_.string() +
                                            " (localedef needs Debian's locales package)");
    }

    // An environment that selects the comma locale through variable.
    [[nodiscard]] std::vector<std::string> Environment(const std::string& variable) const
    {
        return {"LOCPATH=" + dir_.string(), variable + "=" + kCommaLocale};
    }

private:
    std::filesystem::path dir_;
};

TEST_P(CommaLocale, OutputKeepsTheFullStop)
{
    const LocaleCase& row = GetParam();
    const Result result = RunAnswer({.env = Environment(row.variable), .build = row.build});
    ASSERT_TRUE(result.started);

    EXPECT_EQ(Line(), result.out);
    EXPECT_EQ("", result.err);
    EXPECT_EQ("exited with status 0", Ending(result.status));
}

INSTANTIATE_TEST_SUITE_P(Variables, CommaLocale,
                         testing::Values(LocaleCase{"LC_ALL", "LC_ALL", Build::UnderTest},
                                         LocaleCase{"LANG", "LANG", Build::UnderTest},
                                         LocaleCase{"LC_NUMERIC", "LC_NUMERIC", Build::UnderTest},
                                         LocaleCase{"LC_ALL_Dynamic", "LC_ALL", Build::Dynamic},
                                         LocaleCase{"LANG_Dynamic", "LANG", Build::Dynamic},
                                         LocaleCase{"LC_NUMERIC_Dynamic", "LC_NUMERIC",
                                                    Build::Dynamic}),
                         RowName{});

}  // namespace
}  // namespace answer_tests
