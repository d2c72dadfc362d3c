// answer: adds the integer quotient 200 / 60 to the single-precision value
// 100.1 and prints "The answer is 103.1" on standard output, in the classic
// locale whatever the environment says. A line lost in the write or at close
// is reported on standard error with exit status 1, never passed off as success.

#include <sys/select.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <iostream>
#include <iterator>
#include <streambuf>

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

// A stream's one line, in fixed storage, so that it needs no memory (which
// may be what ran out) and leaves in one write(2) whenever the descriptor
// takes it whole: concurrent runs on one pipe never interleave inside a line.
// A line too long for it fails the stream, never is cut short.
class OneLine final : public std::streambuf {
public:
    explicit OneLine(int fd) : fd_(fd) { setp(storage_.begin(), storage_.end()); }

    // The errno of the flush's failure: 0 for a write that sent nothing or a
    // close that failed, either giving no reason, EIO for a write that claimed
    // more than it was given.
    [[nodiscard]] int Error() const { return error_; }

private:
    // Sends every byte once, going on after a short write or an interruption
    // and waiting while a non-blocking descriptor is full, then closes fd: NFS
    // and caching FUSE file systems report a lost write only at close. After
    // an interrupted close, whether the line was kept is unknown, and only a
    // reported failure lets a caller retry.
    int sync() override
    {
        const char* data = pbase();
        auto size = static_cast<std::size_t>(pptr() - pbase());
        for (int stalls = 0; size > 0;) {
            errno = 0;
            const ssize_t sent = ::write(fd_, data, size);
            // Only a supervisor of the process can claim more, and going on
            // would read past the end of the line.
            if (sent > 0 && static_cast<std::size_t>(sent) <= size) {
                std::advance(data, sent);
                size -= static_cast<std::size_t>(sent);
                stalls = 0;
                continue;
            }
            error_ = sent > 0 ? EIO : errno;
            const bool full = error_ == EAGAIN || error_ == EWOULDBLOCK;
            if (++stalls >= kMaxStalls || (!full && error_ != EINTR)) {
                return -1;
            }
            while (full && WaitForRoom(fd_) < 0) {
                error_ = errno;
                if (error_ != EINTR || ++stalls >= kMaxStalls) {
                    return -1;
                }
            }
        }
        // A close that fails without saying why (an interposer that leaves
        // errno 0) has still failed, as a write that sends nothing has.
        errno = 0;
        if (::close(fd_) != 0) {
            error_ = errno;
            return -1;
        }
        return 0;
    }

    static constexpr std::size_t kCapacity = 256;
    std::array<char, kCapacity> storage_{};
    int fd_;
    int error_ = 0;
};

}  // namespace

int main()
{
    const float A = 100.1F;
    const int B = 200;
    const int C = 60;
    // NOLINTNEXTLINE(bugprone-integer-division): 3, not 3.33..., is the point.
    const float D = A + static_cast<float>(B / C);

    OneLine line(STDOUT_FILENO);
    std::streambuf* const previous = std::cout.rdbuf(&line);
    std::cout << "The answer is " << D << std::endl;
    const bool written = static_cast<bool>(std::cout);
    // The streams are flushed again at exit, after line is gone.
    std::cout.rdbuf(previous);
    if (written) {
        return 0;
    }
    // "answer: write error: REASON"; if standard error fails too, the exit
    // status is all that is left to say it.
    constexpr std::size_t kRoom = 128;  // glibc's longest reason is 49 bytes
    std::array<char, kRoom> room{};
    const int error = line.Error();
    const char* const reason = error != 0 ? ::strerror_r(error, room.data(), room.size()) : "";
    OneLine report(STDERR_FILENO);
    std::ostream(&report) << "answer: write error" << (*reason != '\0' ? ": " : "") << reason
                          << std::endl;
    return 1;
}
