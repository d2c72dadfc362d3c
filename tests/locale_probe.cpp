// locale_probe: prints the decimal point of the locale the environment
// selects, as this program's C library loads it, and exits 1 when the
// locale does not load. Built for the target, it proves that a compiled
// locale works there (a cross build's locales must have the target's byte
// order, which the build machine's locale(1) cannot show).

#include <clocale>
#include <cstdio>

int main()
{
    if (std::setlocale(LC_ALL, "") == nullptr) {
        (void)std::fputs("locale_probe: the environment's locale does not load\n", stderr);
        return 1;
    }
    return std::printf("%s\n", std::localeconv()->decimal_point) > 0 ? 0 : 1;
}
