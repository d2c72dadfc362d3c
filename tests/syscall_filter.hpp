// The seccomp filter that the test helpers install: one system call, on one
// descriptor or on any, gets an action of the helper's choosing, every other
// call runs.
#ifndef ANSWER_TESTS_SYSCALL_FILTER_HPP
#define ANSWER_TESTS_SYSCALL_FILTER_HPP

#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/syscall.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

// The architecture the kernel reports for the helper's system calls, which
// the filter checks first: a call made through another ABI (32-bit calls on
// a 64-bit kernel) has other numbers, and is refused.
#if defined(__x86_64__) && defined(__ILP32__)
#error "the test helpers do not know the x32 ABI"
#elif defined(__x86_64__)
inline constexpr std::uint32_t kAuditArch = AUDIT_ARCH_X86_64;
#elif defined(__i386__)
inline constexpr std::uint32_t kAuditArch = AUDIT_ARCH_I386;
#elif defined(__aarch64__) && defined(__AARCH64EL__)
inline constexpr std::uint32_t kAuditArch = AUDIT_ARCH_AARCH64;
#elif defined(__arm__) && defined(__ARMEL__)
inline constexpr std::uint32_t kAuditArch = AUDIT_ARCH_ARM;
#elif defined(__s390x__)
inline constexpr std::uint32_t kAuditArch = AUDIT_ARCH_S390X;
#elif defined(__powerpc64__) && defined(__LITTLE_ENDIAN__)
inline constexpr std::uint32_t kAuditArch = AUDIT_ARCH_PPC64LE;
#elif defined(__riscv) && __riscv_xlen == 64
inline constexpr std::uint32_t kAuditArch = AUDIT_ARCH_RISCV64;
#elif defined(__loongarch64)
inline constexpr std::uint32_t kAuditArch = AUDIT_ARCH_LOONGARCH64;
#else
#error "the test helpers do not know the seccomp audit architecture of this target"
#endif

// A system call the filter acts on: on descriptor fd only, or, with no fd,
// whatever its arguments (select's first is a count). Only the low 32 bits
// of the descriptor argument are compared: the kernel truncates it to an
// int anyway.
struct Watched {
    unsigned int number = 0;
    std::optional<std::uint32_t> fd{};
};

// A filter whose action for each watched call is action.
inline std::vector<sock_filter> FilterOn(const std::vector<Watched>& calls, std::uint32_t action)
{
    const auto arch = static_cast<std::uint32_t>(offsetof(seccomp_data, arch));
    const auto nr = static_cast<std::uint32_t>(offsetof(seccomp_data, nr));
    const auto arg0 = static_cast<std::uint32_t>(offsetof(seccomp_data, args));
    std::vector<sock_filter> filter{
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, arch),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, kAuditArch, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_KILL_PROCESS),
    };
    // One block a call; every jump that misses lands on the next block.
    for (const Watched& call : calls) {
        filter.push_back(BPF_STMT(BPF_LD | BPF_W | BPF_ABS, nr));
        if (call.fd) {
            filter.insert(filter.end(), {
                                            BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, call.number, 0, 3),
                                            BPF_STMT(BPF_LD | BPF_W | BPF_ABS, arg0),
                                            BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, *call.fd, 0, 1),
                                        });
        } else {
            filter.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, call.number, 0, 1));
        }
        filter.push_back(BPF_STMT(BPF_RET | BPF_K, action));
    }
    filter.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW));
    return filter;
}

// The system calls of the C library's select(): pselect6 on the
// architectures without select, and _newselect, the 32-bit ones' name for it.
inline std::vector<unsigned int> SelectCalls()
{
    std::vector<unsigned int> calls{SYS_pselect6};
#ifdef SYS_select
    calls.push_back(SYS_select);
#endif
#ifdef SYS__newselect
    calls.push_back(SYS__newselect);
#endif
#ifdef SYS_pselect6_time64
    calls.push_back(SYS_pselect6_time64);
#endif
    return calls;
}

#endif
