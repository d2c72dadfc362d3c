/* The floor for the start-up benchmark: a static-pie C program, linked as
 * the default answer is, that writes the same 20 bytes with one write(2) and
 * nothing else. No static-pie C++ program can start and end faster than
 * this on the same machine. */
#include <unistd.h>

int main(void)
{
    static const char line[] = "The answer is 103.1\n";
    return write(STDOUT_FILENO, line, sizeof line - 1) == (ssize_t)(sizeof line - 1) ? 0 : 1;
}
