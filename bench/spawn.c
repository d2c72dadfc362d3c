/* Interleaved start-up timer for the benchmark.
 *
 *   spawn RUNS WARMUP SEED PROGRAM...
 *
 * Starts each PROGRAM in turn with posix_spawn and waits for it, RUNS rounds
 * after WARMUP untimed ones, so that whatever the machine does meanwhile
 * (frequency changes, other work) falls on every program alike. Each child
 * gets no arguments, the environment PATH=/usr/bin:/bin, standard input and
 * output on /dev/null and the caller's standard error. The order within a
 * round is shuffled afresh every round, so no program always runs right
 * after the same other one; the shuffle is drawn from SEED, so the same SEED
 * gives the same orders and a run can be repeated.
 *
 * For each program it prints one line, tab-separated: the program, the
 * median of the wall time from spawn to reaped (µs), and the median of the
 * child's minor page faults from wait4's rusage; SPAWN_SAMPLES names a file
 * for every wall time, for the plot of their shape. A
 * posix_spawn child shares its parent's memory until it execs, so the
 * faults are the program's from its exec on, the kernel's work for the exec
 * included. (The rusage's peak resident set is no use here: the kernel
 * carries the parent's over into the child at exec.) A program that fails
 * to start, or ends other than by exit status 0, stops the run with
 * status 1.
 *
 * SPAWN_DROP in the environment drops each program's file from the page
 * cache and checks it gone with mincore(2) (which tells only of a file the
 * caller may write: the programs are the caller's copies): with "once",
 * before the warm-up, so that the first run reads the file back from disk,
 * as the first run after a reboot does, and the timed runs find what that
 * left cached; with "every", before every run, warm-up included, so that
 * each run reads it from disk. What a program maps besides (the dynamic
 * loader and the shared libraries) stays cached. */
#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

struct sample {
    double* wall_us;
    long* faults;
};

static int by_double(const void* a, const void* b)
{
    const double x = *(const double*)a, y = *(const double*)b;
    return (x > y) - (x < y);
}

static int by_long(const void* a, const void* b)
{
    const long x = *(const long*)a, y = *(const long*)b;
    return (x > y) - (x < y);
}

/* splitmix64: a small, well-mixed generator, enough to shuffle with. */
static unsigned long long next_random(unsigned long long* state)
{
    unsigned long long z = (*state += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
}

/* Puts order[0..count) in a new random order (Fisher-Yates). */
static void shuffle(int* order, int count, unsigned long long* state)
{
    for (int i = count - 1; i > 0; i--) {
        const int j = (int)(next_random(state) % (unsigned long long)(i + 1));
        const int swapped = order[i];
        order[i] = order[j];
        order[j] = swapped;
    }
}

/* How many pages of the file open as fd, size bytes long, are in the page
 * cache, or -1 when mincore cannot tell. */
static long resident_pages(int fd, off_t size)
{
    const long page = sysconf(_SC_PAGESIZE);
    const size_t pages = (size_t)((size + page - 1) / page);
    unsigned char* const resident = calloc(pages, 1);
    void* const map = mmap(NULL, (size_t)size, PROT_READ, MAP_SHARED, fd, 0);
    long count = -1;
    if (resident != NULL && map != MAP_FAILED && mincore(map, (size_t)size, resident) == 0) {
        count = 0;
        for (size_t i = 0; i < pages; i++)
            count += resident[i] & 1;
    }
    if (map != MAP_FAILED)
        munmap(map, (size_t)size);
    free(resident);
    return count;
}

/* Drops path's pages from the page cache and checks that none is left: 0,
 * or -1 on failure. The kernel skips a page it is busy with (the last run's
 * exit may still hold one), so it asks again, a few times. */
static int drop_from_cache(const char* path)
{
    const int fd = open(path, O_RDONLY | O_CLOEXEC);
    struct stat st;
    if (fd < 0 || fstat(fd, &st) != 0) {
        fprintf(stderr, "spawn: cannot open %s: %s\n", path, strerror(errno));
        return -1;
    }
    long left = -1;
    /* Dirty pages stay: written back first, they can go. */
    if (fdatasync(fd) == 0) {
        for (int attempt = 0; attempt < 100; attempt++) {
            if (posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED) != 0)
                break;
            left = resident_pages(fd, st.st_size);
            if (left <= 0)
                break;
            const struct timespec pause = {0, 100000};
            nanosleep(&pause, NULL);
        }
    }
    close(fd);
    if (left != 0) {
        fprintf(stderr, "spawn: cannot drop %s from the page cache (%ld pages left)\n", path, left);
        return -1;
    }
    return 0;
}

/* One run of one program: its wall time and minor faults, or -1 on failure. */
static int run_once(const char* path, const posix_spawn_file_actions_t* actions, double* wall_us,
                    long* faults)
{
    char* const argv[] = {(char*)path, NULL};
    char* const envp[] = {"PATH=/usr/bin:/bin", NULL};
    struct timespec start, end;
    struct rusage usage;
    pid_t pid;
    int status;

    clock_gettime(CLOCK_MONOTONIC, &start);
    const int error = posix_spawn(&pid, path, actions, NULL, argv, envp);
    if (error != 0) {
        fprintf(stderr, "spawn: cannot start %s: %s\n", path, strerror(error));
        return -1;
    }
    while (wait4(pid, &status, 0, &usage) < 0) {
        if (errno != EINTR) {
            perror("spawn: wait4");
            return -1;
        }
    }
    clock_gettime(CLOCK_MONOTONIC, &end);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        fprintf(stderr, "spawn: %s did not exit with status 0 (wait status %#x)\n", path, status);
        return -1;
    }
    *wall_us =
        (double)(end.tv_sec - start.tv_sec) * 1e6 + (double)(end.tv_nsec - start.tv_nsec) / 1e3;
    *faults = usage.ru_minflt;
    return 0;
}

int main(int argc, char** argv)
{
    if (argc < 5) {
        fprintf(stderr, "usage: spawn RUNS WARMUP SEED PROGRAM...\n");
        return 2;
    }
    const long runs = strtol(argv[1], NULL, 10);
    const long warmup = strtol(argv[2], NULL, 10);
    unsigned long long state = strtoull(argv[3], NULL, 10);
    const int count = argc - 4;
    char** const programs = argv + 4;
    if (runs < 1 || warmup < 0) {
        fprintf(stderr, "spawn: RUNS must be at least 1 and WARMUP at least 0\n");
        return 2;
    }

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);

    struct sample* samples = calloc((size_t)count, sizeof *samples);
    int* order = calloc((size_t)count, sizeof *order);
    if (samples == NULL || order == NULL) {
        perror("spawn");
        return 1;
    }
    for (int p = 0; p < count; p++) {
        order[p] = p;
        samples[p].wall_us = calloc((size_t)runs, sizeof *samples[p].wall_us);
        samples[p].faults = calloc((size_t)runs, sizeof *samples[p].faults);
        if (samples[p].wall_us == NULL || samples[p].faults == NULL) {
            perror("spawn");
            return 1;
        }
    }

    const char* const drop = getenv("SPAWN_DROP");
    const int cold = drop != NULL && strcmp(drop, "every") == 0;
    if (drop != NULL && !cold && strcmp(drop, "once") != 0) {
        fprintf(stderr, "spawn: SPAWN_DROP must be once or every, not %s\n", drop);
        return 2;
    }
    for (int p = 0; drop != NULL && !cold && p < count; p++) {
        if (drop_from_cache(programs[p]) != 0)
            return 1;
    }
    for (long round = -warmup; round < runs; round++) {
        shuffle(order, count, &state);
        for (int k = 0; k < count; k++) {
            const int p = order[k];
            double wall_us;
            long faults;
            if (cold && drop_from_cache(programs[p]) != 0)
                return 1;
            if (run_once(programs[p], &actions, &wall_us, &faults) != 0)
                return 1;
            if (round >= 0) {
                samples[p].wall_us[round] = wall_us;
                samples[p].faults[round] = faults;
            }
        }
    }

    /* SPAWN_SAMPLES names a file for every wall time, sorted, with the
     * share of runs that took no longer: one block per program, for a
     * cumulative plot (gnuplot reads a block as an index). */
    const char* const samples_path = getenv("SPAWN_SAMPLES");
    FILE* const all = samples_path != NULL ? fopen(samples_path, "w") : NULL;
    if (samples_path != NULL && all == NULL) {
        perror(samples_path);
        return 1;
    }
    for (int p = 0; p < count; p++) {
        qsort(samples[p].wall_us, (size_t)runs, sizeof *samples[p].wall_us, by_double);
        for (long i = 0; all != NULL && i < runs; i++)
            fprintf(all, "%.1f\t%.4f\n", samples[p].wall_us[i], (double)(i + 1) / (double)runs);
        if (all != NULL)
            fputs("\n\n", all);
        qsort(samples[p].faults, (size_t)runs, sizeof *samples[p].faults, by_long);
        printf("%s\t%.1f\t%ld\n", programs[p], samples[p].wall_us[runs / 2],
               samples[p].faults[runs / 2]);
    }
    if (all != NULL && fclose(all) != 0) {
        perror(samples_path);
        return 1;
    }
    return fflush(stdout) == 0 && !ferror(stdout) ? 0 : 1;
}
