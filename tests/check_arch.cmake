# The table of defaults by architecture gives each of Debian's release
# architectures the link it was proven with. Run as
#   cmake -DTABLE=cmake/AnswerArch.cmake -P check_arch.cmake
include(${TABLE})

# processor of the compiler's target triplet, Debian's name, static-pie, lld
set(expected
  "x86_64 amd64 ON ON"
  "aarch64 arm64 ON OFF"
  "i686 i386 ON OFF"
  "arm armel/armhf OFF OFF"
  "mips64el mips64el OFF OFF"
  "mipsel mipsel OFF OFF"
  "powerpc64le ppc64el OFF OFF"
  "s390x s390x OFF OFF")
set(failed FALSE)
foreach(row IN LISTS expected)
  string(REPLACE " " ";" fields "${row}")
  list(GET fields 0 processor)
  list(GET fields 1 debian)
  list(GET fields 2 want_static)
  list(GET fields 3 want_lld)
  answer_arch_defaults(${processor} static lld why)
  if(NOT static STREQUAL want_static OR NOT lld STREQUAL want_lld)
    message(SEND_ERROR "${debian} (${processor}): ANSWER_STATIC=${static} ANSWER_LLD=${lld}, "
      "not ${want_static} and ${want_lld}")
    set(failed TRUE)
  elseif(why STREQUAL "")
    message(SEND_ERROR "${debian} (${processor}): the table gives no reason")
    set(failed TRUE)
  else()
    message(STATUS "ok: ${debian}: ANSWER_STATIC=${static} ANSWER_LLD=${lld} (${why})")
  endif()
endforeach()

# lld must be refused where it links a start-up that crashes, and only there.
answer_lld_broken_on(i686 reason)
if(reason STREQUAL "")
  message(SEND_ERROR "i386: an explicit ANSWER_LLD=ON is not refused")
endif()
answer_lld_broken_on(x86_64 reason)
if(NOT reason STREQUAL "")
  message(SEND_ERROR "amd64: ANSWER_LLD=ON is refused: ${reason}")
endif()
