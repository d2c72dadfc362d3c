# How answer is linked and hardened. Included by the top-level CMakeLists.txt
# after the answer and answer_flags targets exist.

# Hardening, as Debian builds every package and a bit more: a stack
# protector, stack clash protection, fortified libc calls where the build
# optimises, and relocations made read-only once start-up has done them.
if(ANSWER_HARDEN)
  target_compile_options(answer_flags INTERFACE -fstack-protector-strong -fstack-clash-protection)
  # _FORTIFY_SOURCE needs optimisation, and a caller's flags (dpkg-buildflags
  # puts -D_FORTIFY_SOURCE=2 in CPPFLAGS) take precedence over ours.
  if(NOT "${CMAKE_CXX_FLAGS}" MATCHES "_FORTIFY_SOURCE")
    target_compile_definitions(answer_flags INTERFACE
      $<$<CONFIG:Release,RelWithDebInfo,MinSizeRel>:_FORTIFY_SOURCE=2>)
  endif()
  target_link_options(answer_flags INTERFACE LINKER:-z,relro,-z,now)
endif()

# Nearly all the time a run of answer takes is process start-up, and for a
# dynamic C++ program most of that is the loader relocating libstdc++. A
# static-pie link removes the loader and keeps address-space randomisation;
# packed relative relocations make its self-relocation cheap, and dropping
# unused sections shrinks what is mapped.
#
# answer_link_like_answer(TARGET): links TARGET as answer is linked (the
# benchmark's floor uses it too).
function(answer_link_like_answer target)
  if(ANSWER_STATIC)
    set_target_properties(${target} PROPERTIES POSITION_INDEPENDENT_CODE ON)
    target_compile_options(${target} PRIVATE -ffunction-sections -fdata-sections)
    target_link_options(${target} PRIVATE ${answer_static_options})
  endif()
endfunction()

if(NOT ANSWER_STATIC)
  if(answer_default_static)
    message(STATUS "answer: linking dynamically (ANSWER_STATIC is OFF, as the caller set it)")
  else()
    message(STATUS "answer: linking dynamically (ANSWER_STATIC is OFF, this target's default)")
  endif()
  return()
endif()

include(CheckCXXSourceCompiles)
include(CheckLinkerFlag)
include(CMakePushCheckState)

# Static-pie starts from the C library's rcrt1.o, which not every
# architecture's C library ships; without it the link check below would fail
# for a reason it cannot name.
execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=rcrt1.o
  OUTPUT_VARIABLE answer_rcrt1 OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
if(NOT IS_ABSOLUTE "${answer_rcrt1}" OR NOT EXISTS "${answer_rcrt1}")
  message(FATAL_ERROR
    "answer: ANSWER_STATIC is ON but the C library for ${answer_target} has no static-pie "
    "start-up (rcrt1.o). Configure with -DANSWER_STATIC=OFF for a dynamic build.")
endif()

# A link check, not a run check, so that a cross build can configure too.
# Linker warnings do not matter here: the question is only whether the link
# can be static at all.
cmake_push_check_state(RESET)
set(CMAKE_REQUIRED_FLAGS "-fPIE")
set(CMAKE_REQUIRED_LINK_OPTIONS -static-pie)
check_cxx_source_compiles([[
  #include <iostream>
  int main() { std::cout << 1.5F << std::endl; return std::cout ? 0 : 1; }
]] ANSWER_CAN_LINK_STATIC_PIE)
cmake_pop_check_state()
if(NOT ANSWER_CAN_LINK_STATIC_PIE)
  message(FATAL_ERROR
    "answer: ANSWER_STATIC is ON but this toolchain cannot link a static-pie C++ program "
    "(it needs the static C and C++ libraries: Debian's libc6-dev and libstdc++-dev). "
    "See CMakeFiles/CMakeError.log, or configure with -DANSWER_STATIC=OFF for a dynamic build.")
endif()

set(answer_static_options -static-pie LINKER:--gc-sections)
set(answer_link_summary "static-pie")

# Packed relative relocations (GNU ld 2.38 and later). GNU ld only warns
# about a -z keyword it does not know and links without it (binutils 2.40
# does so for pack-relative-relocs on aarch64), so the check makes linker
# warnings fatal; a linker that cannot pack for the target just does
# without, and the configure says so.
cmake_push_check_state(RESET)
set(CMAKE_REQUIRED_FLAGS "-Wl,--fatal-warnings")
check_linker_flag(CXX LINKER:-z,pack-relative-relocs ANSWER_LINKER_PACKS_RELOCS)
cmake_pop_check_state()
if(ANSWER_LINKER_PACKS_RELOCS)
  list(APPEND answer_static_options LINKER:-z,pack-relative-relocs)
  string(APPEND answer_link_summary ", relative relocations packed")
else()
  message(STATUS "answer: the linker cannot pack relative relocations; start-up will be slower")
endif()

message(STATUS "answer: linking statically: ${answer_link_summary}")
answer_link_like_answer(answer)
