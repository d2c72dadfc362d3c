// answer: adds the integer quotient 200 / 60 to the single-precision value
// 100.1 and prints "The answer is 103.1" on standard output.
//
// Arguments, the environment and standard input are ignored. The output is
// formatted in the classic locale whatever the locale variables say. If the
// line cannot be written, the reason goes to standard error and the exit
// status is 1, so that a caller never mistakes a lost line for success.

#include <cerrno>
#include <cstring>
#include <iostream>
#include <string>

int main()
{
    const float A = 100.1F;
    const int B = 200;
    const int C = 60;
    // B / C is an integer division: 3, not 3.33..., before it joins A.
    // NOLINTNEXTLINE(bugprone-integer-division): the truncation is the point.
    const float D = A + static_cast<float>(B / C);

    // The stream is synchronised with stdio, so nothing reaches the
    // descriptor before std::endl flushes it; the errno seen just after
    // this statement is the one the failed write left.
    errno = 0;
    std::cout << "The answer is " << D << std::endl;
    if (!std::cout) {
        const int error = errno;
        std::string message = "answer: write error";
        if (error != 0) {
            message += ": ";
            message += std::strerror(error);
        }
        message += '\n';
        // One insertion, so the line leaves in a single write.
        std::cerr << message;
        return 1;
    }
    return 0;
}
