// starve_heap: runs a program with a heap that cannot grow, so that the
// tests can show that answer needs no memory to write its line or its
// report.
//
//   starve_heap PROGRAM [ARGUMENT...]
//
// MALLOC_TOP_PAD_ makes the C library ask for two gigabytes more every time
// it grows the heap, by brk(2) or, when that fails, by mmap(2); RLIMIT_DATA
// at one gigabyte makes the kernel refuse every such request, whatever its
// overcommit setting. (Two gigabytes, not more: the value must fit a 32-bit
// size_t, or a 32-bit C library ignores it.) So
// every allocation served from the heap fails, from start-up on (the
// dynamic loader has an allocator of its own). An allocation large enough
// for the C library to map it on its own (128 KiB and more) still
// succeeds; answer makes none. The tests prove that the starvation took
// effect with heap_probe before relying on it.

#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "helper.hpp"

namespace {

constexpr rlim_t kDataLimit = rlim_t{1} << 30;

}  // namespace

int main(int argc, char** argv)
{
    // NOLINTNEXTLINE(cppcoreguidelines-pro-bounds-pointer-arithmetic): argv has argc + 1 entries.
    const std::vector<char*> args(argv, argv + argc + 1);
    if (args.size() < 3) {
        (void)std::fputs("usage: starve_heap PROGRAM [ARGUMENT...]\n", stderr);
        return kUsage;
    }
    const rlimit limit{kDataLimit, kDataLimit};
    if (::setenv("MALLOC_TOP_PAD_", "2147483648", 1) != 0 ||
        ::setrlimit(RLIMIT_DATA, &limit) != 0) {
        (void)std::fprintf(stderr, "starve_heap: %s\n", std::strerror(errno));
        return kCannotSetUp;
    }
    ::execv(args.at(1), &args.at(1));
    (void)std::fprintf(stderr, "starve_heap: cannot run %s: %s\n", args.at(1),
                       std::strerror(errno));
    return kCannotRun;
}
