// close_no_reason: a library to preload into a dynamically linked program.
// Its close(2) of standard output closes the descriptor, then fails with
// errno left 0, as an interposer that loses the reason may: the test that
// the program counts such a close as a failure, not a success.

#include <dlfcn.h>
#include <unistd.h>

#include <cerrno>

extern "C" int close(int fd)
{
    using Close = int (*)(int);
    // The C library's close, found after this library.
    // NOLINTNEXTLINE(cppcoreguidelines-pro-type-reinterpret-cast)
    static const auto next = reinterpret_cast<Close>(::dlsym(RTLD_NEXT, "close"));
    const int result = next(fd);
    if (fd != STDOUT_FILENO) {
        return result;
    }
    errno = 0;
    return -1;
}
