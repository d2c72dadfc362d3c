// heap_probe: exits with status 0 when a small allocation fails, 1 when it
// succeeds. Run under starve_heap, it proves that the heap really is
// starved for a program linked as the one under test is.

#include <cstddef>
#include <cstdlib>

int main()
{
    // Far below the 128 KiB from which malloc maps a block of its own.
    constexpr std::size_t kSmall = 64;
    // The C allocator itself is what is probed; volatile, so that the
    // compiler cannot leave the allocation out.
    // NOLINTNEXTLINE(cppcoreguidelines-owning-memory,cppcoreguidelines-no-malloc)
    void* volatile block = std::malloc(kSmall);
    const bool failed = block == nullptr;
    // NOLINTNEXTLINE(cppcoreguidelines-owning-memory,cppcoreguidelines-no-malloc)
    std::free(block);
    return failed ? 0 : 1;
}
