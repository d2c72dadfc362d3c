/* Instruction trace for order-symbols and build.layout.
 *
 *   trace PROGRAM
 *
 * Runs PROGRAM (no arguments, the environment PATH=/usr/bin:/bin and the
 * caller's GLIBC_TUNABLES, standard output on /dev/null) one instruction at
 * a time under ptrace, and prints, one per line in decimal, the offset into
 * PROGRAM's file image of every instruction address it executes inside
 * PROGRAM, each the first time it is executed. So the output is the
 * program's own code in the order the run first reached it, as this
 * machine's kernel and CPU run it: with the vDSO the kernel maps and the
 * string-function variants this CPU selects, which an emulator such as
 * valgrind does not reproduce.
 *
 * A position-independent PROGRAM is mapped at a random address; the offset
 * is taken from the lowest mapping of the file, read from /proc once the
 * exec has happened. The run must end with exit status 0. */
#define _GNU_SOURCE
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ptrace.h>
#include <sys/stat.h>
#include <sys/user.h>
#include <sys/wait.h>
#include <unistd.h>

/* The address range where PROGRAM's file is mapped. */
static int find_image(pid_t pid, const char* path, uintptr_t* low, uintptr_t* high)
{
    char maps[64], real[PATH_MAX], line[PATH_MAX + 128];
    if (realpath(path, real) == NULL)
        return -1;
    snprintf(maps, sizeof maps, "/proc/%d/maps", (int)pid);
    FILE* file = fopen(maps, "r");
    if (file == NULL)
        return -1;
    *low = UINTPTR_MAX;
    *high = 0;
    while (fgets(line, sizeof line, file) != NULL) {
        unsigned long start, end;
        char name[PATH_MAX];
        if (sscanf(line, "%lx-%lx %*s %*s %*s %*s %4095s", &start, &end, name) == 3 &&
            strcmp(name, real) == 0) {
            if (start < *low)
                *low = start;
            if (end > *high)
                *high = end;
        }
    }
    fclose(file);
    return *high > *low ? 0 : -1;
}

int main(int argc, char** argv)
{
    if (argc != 2) {
        fprintf(stderr, "usage: trace PROGRAM\n");
        return 2;
    }
    const char* path = argv[1];

    const pid_t pid = fork();
    if (pid < 0) {
        perror("trace: fork");
        return 1;
    }
    if (pid == 0) {
        char* const child_argv[] = {(char*)path, NULL};
        /* The C library's tunables pass through, so that a run can pick
         * the string functions of another CPU (glibc.cpu.hwcaps). */
        static char tunables[4096] = "GLIBC_TUNABLES=";
        const char* const given = getenv("GLIBC_TUNABLES");
        char* child_envp[] = {"PATH=/usr/bin:/bin", NULL, NULL};
        if (given != NULL && *given != '\0' &&
            strlen(given) < sizeof tunables - sizeof "GLIBC_TUNABLES=") {
            strcat(tunables, given);
            child_envp[1] = tunables;
        }
        const int null = open("/dev/null", O_WRONLY);
        if (null < 0 || dup2(null, STDOUT_FILENO) < 0 || ptrace(PTRACE_TRACEME, 0, NULL, NULL) != 0)
            _exit(127);
        execve(path, child_argv, child_envp);
        _exit(127);
    }

    int status;
    /* The tracee stops with SIGTRAP right after a successful exec. */
    if (waitpid(pid, &status, 0) != pid || !WIFSTOPPED(status)) {
        fprintf(stderr, "trace: %s did not start\n", path);
        return 1;
    }
    uintptr_t low, high;
    if (find_image(pid, path, &low, &high) != 0) {
        fprintf(stderr, "trace: cannot find where %s is mapped\n", path);
        kill(pid, SIGKILL);
        return 1;
    }
    unsigned char* seen = calloc(high - low, 1);
    if (seen == NULL) {
        perror("trace");
        kill(pid, SIGKILL);
        return 1;
    }

    for (;;) {
        struct user_regs_struct regs;
        if (ptrace(PTRACE_GETREGS, pid, NULL, &regs) != 0) {
            perror("trace: PTRACE_GETREGS");
            return 1;
        }
        const uintptr_t ip = regs.rip;
        if (ip >= low && ip < high && !seen[ip - low]) {
            seen[ip - low] = 1;
            printf("%lu\n", (unsigned long)(ip - low));
        }
        if (ptrace(PTRACE_SINGLESTEP, pid, NULL, NULL) != 0) {
            perror("trace: PTRACE_SINGLESTEP");
            return 1;
        }
        if (waitpid(pid, &status, 0) != pid) {
            perror("trace: waitpid");
            return 1;
        }
        if (WIFEXITED(status) || WIFSIGNALED(status))
            break;
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        fprintf(stderr, "trace: %s did not exit with status 0 (wait status %#x)\n", path, status);
        return 1;
    }
    return fflush(stdout) == 0 && !ferror(stdout) ? 0 : 1;
}
