// answer: adds the integer quotient 200 / 60 to the single-precision value
// 100.1 and prints "The answer is 103.1" on standard output.
//
// Arguments, the environment and standard input are ignored. The output is
// formatted in the classic locale whatever the locale variables say. If the
// line cannot be written, or closing standard output reports that it was
// lost, the reason goes to standard error and the exit status is 1, so that
// a caller never mistakes a lost line for success.

#include <sys/uio.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <iostream>
#include <iterator>
#include <streambuf>
#include <string_view>

namespace {

// Where std::cout puts the line: storage of its own, so that the line
// leaves in one write(2) whatever the descriptor's st_blksize and even when
// no memory can be had, and concurrent runs on one pipe or O_APPEND file
// never interleave inside a line. Unlike stdio, it tries a write again when
// a signal interrupted it before it wrote anything (a stop and continue
// does that to a socket with a send timeout, or on some FUSE file systems),
// and it keeps count of what went out, so no byte leaves twice.
class LineBuffer final : public std::streambuf {
public:
    LineBuffer() { setp(storage_.begin(), storage_.end()); }

protected:
    int_type overflow(int_type next) override
    {
        if (!Send()) {
            return traits_type::eof();
        }
        if (!traits_type::eq_int_type(next, traits_type::eof())) {
            return sputc(traits_type::to_char_type(next));
        }
        return traits_type::not_eof(next);
    }

    int sync() override { return Send() ? 0 : -1; }

private:
    // Writes out what is held. On failure errno says why, and what is held
    // is dropped: it cannot be known to be unwritten.
    bool Send()
    {
        const std::ptrdiff_t held = pptr() - pbase();
        std::ptrdiff_t sent = 0;
        while (sent < held) {
            const ssize_t written = ::write(STDOUT_FILENO, std::next(pbase(), sent),
                                            static_cast<std::size_t>(held - sent));
            if (written > 0) {
                sent += written;
            } else if (written == 0 || errno != EINTR) {
                break;
            }
        }
        setp(storage_.begin(), storage_.end());
        return sent == held;
    }

    // Room for the line many times over; more is sent as it fills.
    static constexpr std::size_t kCapacity = 256;
    std::array<char, kCapacity> storage_{};
};

}  // namespace

int main()
{
    const float A = 100.1F;
    const int B = 200;
    const int C = 60;
    // B / C is an integer division: 3, not 3.33..., before it joins A.
    // NOLINTNEXTLINE(bugprone-integer-division): the truncation is the point.
    const float D = A + static_cast<float>(B / C);

    LineBuffer line;
    std::streambuf* const standard = std::cout.rdbuf(&line);
    // Nothing reaches the descriptor before std::endl flushes it, so the
    // errno seen just after this statement is the one the failed write left.
    errno = 0;
    std::cout << "The answer is " << D << std::endl;
    // Some file systems (NFS, FUSE caching writes) report a lost write only
    // at close. An interrupted close is an error too: whether the line was
    // kept is then unknown, and only a reported failure lets a caller retry.
    const bool written = std::cout && ::close(STDOUT_FILENO) == 0;
    const int error = errno;
    // The streams are flushed once more at exit, after line is gone.
    std::cout.rdbuf(standard);
    if (written) {
        return 0;
    }

    // Memory may be what ran out, so the report is sent from fixed storage,
    // in one system call. strerror_r returns static text or writes "Unknown
    // error N" into room.
    constexpr std::size_t kRoom = 64;
    std::array<char, kRoom> room{};
    const char* const reason = error != 0 ? ::strerror_r(error, room.data(), room.size()) : "";
    const std::string_view prefix =
        *reason != '\0' ? "answer: write error: " : "answer: write error";
    // writev(2) only reads the pieces; iovec just has no const.
    // NOLINTBEGIN(cppcoreguidelines-pro-type-const-cast)
    const std::array<iovec, 3> report{{{const_cast<char*>(prefix.data()), prefix.size()},
                                       {const_cast<char*>(reason), std::strlen(reason)},
                                       {const_cast<char*>("\n"), 1}}};
    // NOLINTEND(cppcoreguidelines-pro-type-const-cast)
    // If standard error fails too, the status is all that is left to say it.
    [[maybe_unused]] const ssize_t sent = ::writev(STDERR_FILENO, report.data(), report.size());
    return 1;
}
