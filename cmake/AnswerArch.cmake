# The link answer gets by default on each architecture. The static-pie link
# and lld with the start-up layout are optimisations, the default only where
# they were proven (the ports gate runs every architecture's build); the
# default build everywhere else is the plain dynamic one. The key is the
# processor of the compiler's target triplet (g++ -dumpmachine), so that a
# cross build chooses for the machine it builds for.
#
# answer_arch_defaults(PROCESSOR STATIC LLD WHY): the defaults of
# ANSWER_STATIC and ANSWER_LLD for PROCESSOR, into the variables named
# STATIC and LLD, and the reason, into WHY.
function(answer_arch_defaults processor static lld why)
  if(processor STREQUAL "x86_64")
    set(row ON ON "static-pie and the lld start-up layout were made and measured on x86_64")
  elseif(processor STREQUAL "aarch64")
    set(row ON OFF "static-pie is proven on aarch64, but the start-up layout was made on x86_64 only")
  elseif(processor MATCHES "^i[3-6]86$")
    set(row ON OFF "static-pie is proven on i386 with GNU ld, and lld's static-pie start-up crashes there")
  elseif(processor MATCHES "^(riscv64|s390x|loongarch64)$")
    set(row OFF OFF "static-pie is not proven on ${processor}, though its C library may have the start-up")
  else()
    # arm (armel, armhf), powerpc64le, mips and the rest.
    set(row OFF OFF "static-pie is not proven on ${processor}, and its C library may lack the start-up (rcrt1.o)")
  endif()
  # A ; in a reason would split it into more fields.
  list(LENGTH row fields)
  if(NOT fields EQUAL 3)
    message(FATAL_ERROR "answer: the row of the link table for ${processor} has ${fields} fields, not 3: a reason holds a ;")
  endif()
  list(GET row 0 value)
  set(${static} ${value} PARENT_SCOPE)
  list(GET row 1 value)
  set(${lld} ${value} PARENT_SCOPE)
  list(GET row 2 value)
  set(${why} "${value}" PARENT_SCOPE)
endfunction()

# answer_lld_broken_on(PROCESSOR REASON): why an explicit ANSWER_LLD=ON must
# stop the configure for PROCESSOR, or empty. A link check cannot show it,
# since a cross configure cannot run what it links.
function(answer_lld_broken_on processor reason)
  set(value "")
  if(processor MATCHES "^i[3-6]86$")
    set(value "lld links a static-pie start-up that crashes on i386 (it keeps a GOT load of main that GNU ld relaxes, and reads the GOT before relocating itself), so use GNU ld (-DANSWER_LLD=OFF)")
  endif()
  set(${reason} "${value}" PARENT_SCOPE)
endfunction()
