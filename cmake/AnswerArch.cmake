# The link answer gets by default on each architecture, in one table. The
# static-pie link and lld with the start-up layout are optimisations, the
# default only where they were proven; everywhere else the default build is
# the plain dynamic one. The key is the processor of the compiler's target
# triplet (g++ -dumpmachine), so that a cross build chooses for the machine
# it builds for.
#
#   processor  Debian   static-pie  lld+layout  why
#   x86_64     amd64    ON          ON          both made and measured here
#   aarch64    arm64    ON          OFF         static-pie links and runs; the layout was not made here
#   i686       i386     ON          OFF         static-pie links and runs with GNU ld; lld 14's crashes
#   (others)            OFF         OFF         no static-pie start-up: Debian 12's libc6-dev has no
#                                               rcrt1.o on armel, armhf, mips64el, mipsel and ppc64el,
#                                               nor does s390x's cross libc; lld 14 cannot link s390x
set(answer_arch_table
  "x86_64|ON|ON|static-pie and the lld start-up layout were made and measured on x86_64"
  "aarch64|ON|OFF|static-pie is proven on aarch64, but the start-up layout was made on x86_64 only"
  "i686|ON|OFF|static-pie is proven on i386 with GNU ld, and lld 14's static-pie start-up crashes there"
  "i386|ON|OFF|static-pie is proven on i386 with GNU ld, and lld 14's static-pie start-up crashes there")
set(answer_arch_other
  "OFF|OFF|static-pie is not proven on this architecture (Debian 12 has no static-pie start-up, rcrt1.o, for most of them)")

# Processors on which an explicit ANSWER_LLD=ON must stop the configure,
# with the reason: a link check cannot show it, since a cross configure
# cannot run what it links.
set(answer_lld_broken
  "i686|lld 14 links a static-pie start-up that crashes on i386 (it keeps a GOT load of main that GNU ld relaxes, and reads the GOT before relocating itself), so use GNU ld (-DANSWER_LLD=OFF)"
  "i386|lld 14 links a static-pie start-up that crashes on i386 (it keeps a GOT load of main that GNU ld relaxes, and reads the GOT before relocating itself), so use GNU ld (-DANSWER_LLD=OFF)")

# Fields are separated by "|"; a reason holds no ";", which would split it.
# answer_arch_defaults(PROCESSOR STATIC LLD WHY): the table's row for
# PROCESSOR, into the variables named STATIC, LLD and WHY.
function(answer_arch_defaults processor static lld why)
  set(row "${processor}|${answer_arch_other}")
  foreach(entry IN LISTS answer_arch_table)
    string(REPLACE "|" ";" fields "${entry}")
    list(GET fields 0 name)
    if(name STREQUAL processor)
      set(row "${entry}")
    endif()
  endforeach()
  string(REPLACE "|" ";" fields "${row}")
  list(GET fields 1 value_static)
  list(GET fields 2 value_lld)
  list(GET fields 3 value_why)
  set(${static} ${value_static} PARENT_SCOPE)
  set(${lld} ${value_lld} PARENT_SCOPE)
  set(${why} "${value_why}" PARENT_SCOPE)
endfunction()

# answer_lld_broken_on(PROCESSOR REASON): the reason lld cannot be used for
# PROCESSOR, or empty.
function(answer_lld_broken_on processor reason)
  set(value "")
  foreach(entry IN LISTS answer_lld_broken)
    string(FIND "${entry}" "|" bar)
    string(SUBSTRING "${entry}" 0 ${bar} name)
    if(name STREQUAL processor)
      math(EXPR bar "${bar} + 1")
      string(SUBSTRING "${entry}" ${bar} -1 value)
    endif()
  endforeach()
  set(${reason} "${value}" PARENT_SCOPE)
endfunction()
