// answer: adds the integer quotient 200 / 60 to the single-precision value
// 100.1 and prints "The answer is 103.1" on standard output, in the classic
// locale whatever the environment says. A line that cannot be written, or
// whose loss closing standard output reveals, is reported on standard error
// with exit status 1: a caller never mistakes a lost line for success.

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

// Calls in a row, writes and waits, that may send nothing before the last
// one's error is the answer: a descriptor that fails every call at once
// with EINTR or EAGAIN (a seccomp filter, a FUSE server) gets there within
// milliseconds instead of spinning for ever, while a stop and continue
// interrupts a blocked write only once.
constexpr int kMaxStalls = 1000;

// select(2), not poll(2): poll refuses to watch more descriptors than
// RLIMIT_NOFILE allows, which at a limit of 0 is even one.
int WaitForRoom(int fd)
{
    fd_set writable;
    FD_ZERO(&writable);
    FD_SET(fd, &writable);
    return ::select(fd + 1, nullptr, &writable, nullptr, nullptr);
}

// Writes all size bytes of data to fd, each once: a short write goes on
// where it stopped, an interrupted call is made again, and a full
// non-blocking descriptor is waited on. On failure, error is the last
// call's errno: 0 for a write that sent nothing and gave no reason, EIO for
// one that claims more than it was given.
bool SendAll(int fd, const char* data, std::size_t size, int& error)
{
    int stalls = 0;
    bool full = false;
    while (size > 0) {
        if (full && WaitForRoom(fd) < 0) {
            error = errno;
            if (error != EINTR || ++stalls >= kMaxStalls) {
                return false;
            }
            continue;
        }
        errno = 0;
        const ssize_t written = ::write(fd, data, size);
        if (written > 0) {
            const auto sent = static_cast<std::size_t>(written);
            // Only a supervisor of the process can claim more, and going on
            // would read past the end of data.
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
        if (++stalls >= kMaxStalls || (!full && error != EINTR)) {
            return false;
        }
    }
    return true;
}

// std::cout's storage while the line is written: fixed, so that the line
// leaves in one write(2) whenever the descriptor takes it whole (concurrent
// runs on one pipe never interleave inside a line), and needs no memory.
// A line too long for it would fail the stream, never be cut short.
class LineBuffer final : public std::streambuf {
public:
    LineBuffer() { setp(storage_.begin(), storage_.end()); }

    [[nodiscard]] int Error() const { return error_; }

protected:
    int sync() override
    {
        const auto held = static_cast<std::size_t>(pptr() - pbase());
        return SendAll(STDOUT_FILENO, pbase(), held, error_) ? 0 : -1;
    }

private:
    static constexpr std::size_t kCapacity = 256;
    std::array<char, kCapacity> storage_{};
    int error_ = 0;
};

// "answer: write error: REASON" on standard error, put together in fixed
// storage, since memory may be what ran out, and sent in one write. If
// standard error fails too, the exit status is all that is left to say it.
void Report(int error)
{
    constexpr std::size_t kRoom = 128;  // the longest report is 70 bytes
    std::array<char, kRoom> room{};
    const std::string_view reason = error != 0 ? ::strerror_r(error, room.data(), room.size()) : "";
    const std::string_view prefix =
        reason.empty() ? "answer: write error" : "answer: write error: ";
    std::array<char, kRoom> report{};
    std::size_t size = prefix.copy(report.data(), prefix.size());
    size += reason.copy(&report.at(size), report.size() - size - 1);
    report.at(size++) = '\n';
    int ignored = 0;
    (void)SendAll(STDERR_FILENO, report.data(), size, ignored);
}

}  // namespace

int main()
{
    const float A = 100.1F;
    const int B = 200;
    const int C = 60;
    // NOLINTNEXTLINE(bugprone-integer-division): 3, not 3.33..., is the point.
    const float D = A + static_cast<float>(B / C);

    LineBuffer buffer;
    std::streambuf* const previous = std::cout.rdbuf(&buffer);
    std::cout << "The answer is " << D << std::endl;
    bool written = static_cast<bool>(std::cout);
    int error = buffer.Error();
    // NFS and caching FUSE file systems report a lost write only at close;
    // after an interrupted close, whether the line was kept is unknown, and
    // only a reported failure lets a caller retry.
    if (written && ::close(STDOUT_FILENO) != 0) {
        written = false;
        error = errno;
    }
    // The streams are flushed again at exit, after buffer is gone.
    std::cout.rdbuf(previous);
    if (!written) {
        Report(error);
        return 1;
    }
    return 0;
}
