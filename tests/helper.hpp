// What the suite's helper programs share: their exit statuses and how they
// read a number from their arguments.
#ifndef ANSWER_TESTS_HELPER_HPP
#define ANSWER_TESTS_HELPER_HPP

#include <charconv>
#include <string>
#include <system_error>

// Exit statuses, as env(1) and timeout(1) use them: a wrong command line,
// a condition the helper could not set up, a program it could not run.
inline constexpr int kUsage = 2;
inline constexpr int kCannotSetUp = 125;
inline constexpr int kCannotRun = 127;

// Above any descriptor, count or errno a test gives a helper.
inline constexpr long kMaxNumber = 0xFFFF;

// A decimal number from low to high that is the whole of text; false if
// text is anything else.
inline bool Number(const std::string& text, long low, long high, long& value)
{
    const char* const last = text.data() + text.size();
    const auto [end, error] = std::from_chars(text.data(), last, value);
    return error == std::errc() && end == last && value >= low && value <= high;
}

#endif
