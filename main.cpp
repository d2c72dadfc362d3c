// answer: adds the integer quotient 200 / 60 to the single-precision value
// 100.1 and prints "The answer is 103.1" on standard output.
//
// Arguments, the environment and standard input are ignored. The output is
// formatted in the classic locale whatever the locale variables say. If the
// line cannot be written, or closing standard output reports that it was
// lost, the reason goes to standard error and the exit status is 1, so that
// a caller never mistakes a lost line for success.

#include <sys/select.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <iostream>
#include <iterator>
#include <streambuf>
#include <string_view>

namespace {

// How many calls in a row, writes and waits, may send nothing before the
// last one's error is taken as the answer. A descriptor that fails every
// call with EINTR or EAGAIN and never blocks (a seccomp filter, a FUSE
// server answering -EINTR) reaches it within a few milliseconds instead of
// spinning for ever. A call that did block and was interrupted counts the
// same: a stop and continue interrupts a blocked write at most once, so it
// takes a thousand of them, each before any byte moves, to end a run.
constexpr int kMaxStalls = 1000;

// Waits until fd can take more. select(2), not poll(2): poll refuses, with
// EINVAL, to watch more descriptors than RLIMIT_NOFILE allows, which at a
// limit of 0 is even one; select needs only fd below FD_SETSIZE.
int WaitForRoom(int fd)
{
    fd_set writable;
    FD_ZERO(&writable);
    FD_SET(fd, &writable);
    return ::select(fd + 1, nullptr, &writable, nullptr, nullptr);
}

// Writes size bytes from data to fd, all of them and each once: a partial
// write goes on where it stopped, a call that a signal interrupted is made
// again, and a full non-blocking descriptor is waited on until it takes more.
// On failure, error is the failing call's errno, or 0 for a write that
// wrote nothing and gave no reason, or EIO for one that claims more than it
// was given.
bool SendAll(int fd, const char* data, std::size_t size, int& error)
{
    int stalls = 0;  // calls in a row, writes and polls, that sent nothing
    bool full = false;
    while (size > 0) {
        if (full) {
            if (WaitForRoom(fd) < 0) {
                error = errno;
                if (error != EINTR || ++stalls >= kMaxStalls) {
                    return false;
                }
                continue;
            }
        }
        errno = 0;
        const ssize_t written = ::write(fd, data, size);
        if (written > 0) {
            const auto sent = static_cast<std::size_t>(written);
            // More than was given breaks write(2)'s contract (only a
            // supervisor of the process can), and going on would read past
            // the end of data.
            if (sent > size) {
                error = EIO;
                return false;
            }
            std::advance(data, written);
            size -= sent;
            stalls = 0;
            full = false;
            continue;
        }
        error = errno;
        full = error == EAGAIN || error == EWOULDBLOCK;
        if (written == 0 || ++stalls >= kMaxStalls || (!full && error != EINTR)) {
            return false;
        }
    }
    return true;
}

// Where std::cout puts the line: storage of its own, so that the line
// leaves in one write(2) whenever the descriptor takes it whole, whatever
// its st_blksize and even when no memory can be had; concurrent runs on one
// pipe or O_APPEND file then never interleave inside a line. The line fits
// the storage many times over; a longer one would fail the stream (the
// base class's overflow()), and that is reported, never a line cut short.
class LineBuffer final : public std::streambuf {
public:
    LineBuffer() { setp(storage_.begin(), storage_.end()); }

    // Why the last write failed: an errno value, or 0 for no reason given.
    [[nodiscard]] int Error() const { return error_; }

protected:
    // Writes out what is held. The stream syncs once, at the end of the
    // line, and is then given back its own buffer.
    int sync() override
    {
        const bool sent =
            SendAll(STDOUT_FILENO, pbase(), static_cast<std::size_t>(pptr() - pbase()), error_);
        return sent ? 0 : -1;
    }

private:
    static constexpr std::size_t kCapacity = 256;
    std::array<char, kCapacity> storage_{};
    int error_ = 0;
};

// Writes "answer: write error: REASON" to standard error. Memory may be what
// ran out, so it is put together in fixed storage and sent as one write;
// strerror_r returns static text or writes "Unknown error N" into room.
void Report(int error)
{
    constexpr std::size_t kRoom = 128;
    std::array<char, kRoom> room{};
    const std::string_view reason = error != 0 ? ::strerror_r(error, room.data(), room.size()) : "";
    const std::string_view prefix =
        reason.empty() ? "answer: write error" : "answer: write error: ";
    std::array<char, kRoom> report{};
    // The longest reason is far shorter than the room; one that were not
    // would be cut, never overrun.
    std::size_t size = prefix.copy(report.data(), prefix.size());
    size += reason.copy(&report.at(size), report.size() - size - 1);
    report.at(size++) = '\n';
    // If standard error fails too, the status is all that is left to say it.
    int ignored = 0;
    (void)SendAll(STDERR_FILENO, report.data(), size, ignored);
}

}  // namespace

int main()
{
    const float A = 100.1F;
    const int B = 200;
    const int C = 60;
    // B / C is an integer division: 3, not 3.33..., before it joins A.
    // NOLINTNEXTLINE(bugprone-integer-division): the truncation is the point.
    const float D = A + static_cast<float>(B / C);

    LineBuffer buffer;
    std::streambuf* const previous = std::cout.rdbuf(&buffer);
    std::cout << "The answer is " << D << std::endl;
    bool written = static_cast<bool>(std::cout);
    int error = buffer.Error();
    // Some file systems (NFS, FUSE caching writes) report a lost write only
    // at close. An interrupted close is an error too: whether the line was
    // kept is then unknown, and only a reported failure lets a caller retry.
    if (written && ::close(STDOUT_FILENO) != 0) {
        written = false;
        error = errno;
    }
    // The streams are flushed once more at exit, after buffer is gone.
    std::cout.rdbuf(previous);
    if (written) {
        return 0;
    }
    Report(error);
    return 1;
}
