// answer: adds the integer quotient 200 / 60 to the single-precision value
// 100.1 and prints "The answer is 103.1" on standard output.
//
// Arguments, the environment and standard input are ignored. The output is
// formatted in the classic locale whatever the locale variables say. If the
// line cannot be written, or closing standard output reports that it was
// lost, the reason goes to standard error and the exit status is 1, so that
// a caller never mistakes a lost line for success.

#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string_view>

int main()
{
    const float A = 100.1F;
    const int B = 200;
    const int C = 60;
    // B / C is an integer division: 3, not 3.33..., before it joins A.
    // NOLINTNEXTLINE(bugprone-integer-division): the truncation is the point.
    const float D = A + static_cast<float>(B / C);

    // A buffer of our own, so that the whole line leaves in one write(2)
    // even when stdio could not allocate one, or would size it from a tiny
    // st_blksize: concurrent runs on one pipe or O_APPEND file then never
    // interleave inside a line. std::cout is synchronised with stdio, so its
    // output goes through this buffer too.
    static std::array<char, BUFSIZ> buffer{};
    (void)std::setvbuf(stdout, buffer.data(), _IOFBF, buffer.size());

    // Nothing reaches the descriptor before std::endl flushes it, so the
    // errno seen just after this statement is the one the failed write left.
    errno = 0;
    std::cout << "The answer is " << D << std::endl;
    // Some file systems (NFS, FUSE caching writes) report a lost write only
    // at close. The buffer is empty now, so the flush at exit has nothing
    // left to write to the closed descriptor.
    if (std::cout && ::close(STDOUT_FILENO) == 0) {
        return 0;
    }
    const int error = errno;

    // Memory may be what ran out, so the report is put together in fixed
    // storage and sent in one write.
    constexpr std::string_view prefix = "answer: write error";
    constexpr std::string_view separator = ": ";
    // Room for the "Unknown error N" that strerror_r writes for an errno it
    // has no text for; it returns its own static text for the others.
    constexpr std::size_t reason_room = 64;
    std::array<char, reason_room> reason_storage{};
    const std::string_view reason =
        error != 0 ? ::strerror_r(error, reason_storage.data(), reason_storage.size()) : "";
    std::array<char, prefix.size() + separator.size() + reason_storage.size() + 1> message{};
    std::size_t length = prefix.copy(message.data(), prefix.size());
    if (!reason.empty()) {
        length += separator.copy(&message.at(length), separator.size());
        length += reason.copy(&message.at(length), message.size() - 1 - length);
    }
    message.at(length++) = '\n';
    // If standard error fails too, the status is all that is left to say it.
    [[maybe_unused]] const ssize_t written = ::write(STDERR_FILENO, message.data(), length);
    return 1;
}
