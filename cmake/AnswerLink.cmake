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
if(NOT ANSWER_STATIC)
  message(STATUS "answer: linking dynamically (ANSWER_STATIC is OFF)")
  return()
endif()

include(CheckCXXSourceCompiles)
include(CheckLinkerFlag)
include(CMakePushCheckState)

# Which linker: lld, when ANSWER_LLD is ON, because it can place sections in
# the order of a list. Otherwise the compiler's default, GNU ld.
set(answer_linker)
if(ANSWER_LLD)
  answer_lld_broken_on("${answer_processor}" answer_lld_broken_reason)
  if(answer_lld_broken_reason)
    message(FATAL_ERROR "answer: ANSWER_LLD is ON, but for ${answer_target} ${answer_lld_broken_reason}.")
  endif()
  set(answer_linker -fuse-ld=lld)
  cmake_push_check_state(RESET)
  set(CMAKE_REQUIRED_LINK_OPTIONS ${answer_linker})
  check_cxx_source_compiles("int main() { return 0; }" ANSWER_CAN_LINK_WITH_LLD)
  cmake_pop_check_state()
  if(NOT ANSWER_CAN_LINK_WITH_LLD)
    # Forget the result, so that the next configure looks again once lld is there.
    unset(ANSWER_CAN_LINK_WITH_LLD CACHE)
    find_program(answer_ld_lld NAMES ld.lld NO_CACHE)
    if(answer_ld_lld)
      message(FATAL_ERROR
        "answer: ANSWER_LLD is ON but the compiler cannot link with lld (-fuse-ld=lld) for "
        "${answer_target}, although lld is installed (${answer_ld_lld}): lld 14 does not link "
        "every architecture (not s390x, for one). See CMakeFiles/CMakeError.log, or configure "
        "with -DANSWER_LLD=OFF to link with GNU ld and without the start-up layout.")
    endif()
    message(FATAL_ERROR
      "answer: ANSWER_LLD is ON but the compiler cannot link with lld (-fuse-ld=lld). "
      "Install Debian's lld package, or configure with -DANSWER_LLD=OFF to link with GNU ld "
      "and without the start-up layout.")
  endif()
endif()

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
set(CMAKE_REQUIRED_LINK_OPTIONS ${answer_linker} -static-pie)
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

set(answer_static_options ${answer_linker} -static-pie LINKER:--gc-sections)
# What the configure says it chose, in words.
if(ANSWER_LLD)
  set(answer_link_summary "static-pie, linked by lld")
else()
  set(answer_link_summary "static-pie, linked by GNU ld")
endif()

# Packed relative relocations: GNU ld 2.38 and later spell it
# -z pack-relative-relocs; lld 14 knows only --pack-dyn-relocs=relr. A
# linker that cannot pack for the target just does without, and the
# configure says so.
if(ANSWER_LLD)
  set(answer_pack_relocs LINKER:--pack-dyn-relocs=relr)
else()
  set(answer_pack_relocs LINKER:-z,pack-relative-relocs)
endif()
cmake_push_check_state(RESET)
# check_linker_flag sets the link options itself; the linker choice goes in
# the flags, which reach the link line too. GNU ld only warns about a -z
# keyword it does not know and links without it (binutils 2.40 does so for
# pack-relative-relocs on aarch64), so the check makes linker warnings
# fatal.
list(JOIN answer_linker " " CMAKE_REQUIRED_FLAGS)
string(APPEND CMAKE_REQUIRED_FLAGS " -Wl,--fatal-warnings")
check_linker_flag(CXX "${answer_pack_relocs}" ANSWER_LINKER_PACKS_RELOCS)
cmake_pop_check_state()
if(ANSWER_LINKER_PACKS_RELOCS)
  list(APPEND answer_static_options ${answer_pack_relocs})
  string(APPEND answer_link_summary ", relative relocations packed")
else()
  message(STATUS "answer: the linker cannot pack relative relocations; start-up will be slower")
endif()

# The build, as the start-up list names the builds it was traced from: the
# toolchain and the build type, with no flags of the caller's. Another build
# may run library functions the list does not hold (the optimisation level
# decides what is inlined), which then lie outside the ordered head: it
# still links and runs, and build.layout then checks the linker alone,
# saying why. layout/order-symbols reads the name from the cache.
execute_process(COMMAND getconf GNU_LIBC_VERSION
  OUTPUT_VARIABLE answer_libc OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
set(answer_compiler "${CMAKE_CXX_COMPILER_ID} ${CMAKE_CXX_COMPILER_VERSION}")
string(REPLACE "GNU " "g++ " answer_compiler "${answer_compiler}")
set(answer_toolchain "${answer_compiler}, ${answer_libc}")
set(answer_build "${answer_toolchain}, CMAKE_BUILD_TYPE=${CMAKE_BUILD_TYPE}")
if(NOT CMAKE_CXX_FLAGS STREQUAL "" OR NOT CMAKE_EXE_LINKER_FLAGS STREQUAL "" OR NOT ANSWER_HARDEN)
  string(APPEND answer_build " with flags of its own")
endif()
set(ANSWER_LAYOUT_BUILD "${answer_build}" CACHE INTERNAL "the build, as the start-up list names it")

# Start-up runs a few hundred functions of the C and C++ libraries, spread
# over a text segment of a megabyte, and each page it touches costs a page
# fault. The ordering file lists them, as one profiled run met them; lld puts
# their sections first, side by side. A name the link does not know (a newer
# library renamed it) only orders less, so lld is told not to warn about it;
# bench/run reports how many of the names the link found.
if(ANSWER_LLD AND ANSWER_SYMBOL_ORDER)
  if(NOT EXISTS "${ANSWER_SYMBOL_ORDER}")
    message(FATAL_ERROR "answer: ANSWER_SYMBOL_ORDER names ${ANSWER_SYMBOL_ORDER}, which does not "
      "exist: pass -DANSWER_SYMBOL_ORDER=${PROJECT_SOURCE_DIR}/layout/startup.order for the "
      "project's own list, or an empty value for none")
  endif()
  list(APPEND answer_static_options
    LINKER:--symbol-ordering-file=${ANSWER_SYMBOL_ORDER} LINKER:--no-warn-symbol-ordering)
  set_property(TARGET answer APPEND PROPERTY LINK_DEPENDS "${ANSWER_SYMBOL_ORDER}")
  file(RELATIVE_PATH answer_order_shown "${PROJECT_SOURCE_DIR}" "${ANSWER_SYMBOL_ORDER}")
  string(APPEND answer_link_summary ", start-up laid out by ${answer_order_shown}")
  file(STRINGS "${ANSWER_SYMBOL_ORDER}" answer_order_made REGEX "^# made with: ")
  list(TRANSFORM answer_order_made REPLACE "^# made with: " "")
  if(answer_build IN_LIST answer_order_made)
    set(answer_layout_claimed ON)
  else()
    set(answer_layout_claimed OFF)
    list(JOIN answer_order_made "; " answer_order_claims)
    if(answer_order_claims STREQUAL "")
      set(answer_order_claims "no build it names")
    endif()
    string(CONCAT answer_layout_why "${answer_order_shown} was traced from ${answer_order_claims}, "
      "not from this build (${answer_build}): start-up may run functions it does not lay out, "
      "and build.layout checks the linker alone")
    string(FIND "${answer_order_claims}" "${answer_toolchain}, " answer_toolchain_at)
    if(answer_toolchain_at LESS 0)
      string(APPEND answer_layout_why " (bash layout/order-symbols --every-suite traces this toolchain)")
    endif()
    message(STATUS "answer: ${answer_layout_why}")
  endif()
elseif(ANSWER_SYMBOL_ORDER)
  message(STATUS "answer: ANSWER_LLD is OFF, so the symbol ordering is not used (GNU ld cannot order by symbol)")
endif()

message(STATUS "answer: linking statically: ${answer_link_summary}")
set_target_properties(answer PROPERTIES POSITION_INDEPENDENT_CODE ON)
target_compile_options(answer PRIVATE -ffunction-sections -fdata-sections)
target_link_options(answer PRIVATE ${answer_static_options})
