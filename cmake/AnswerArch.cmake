# The link answer gets by default on each architecture. The static-pie link
# is an optimisation, the default only where it was proven (the ports gate
# runs every architecture's build); the default build everywhere else is
# the plain dynamic one. The key is the processor of the compiler's target
# triplet (g++ -dumpmachine), so that a cross build chooses for the machine
# it builds for.
#
# answer_arch_defaults(PROCESSOR STATIC WHY): the default of ANSWER_STATIC
# for PROCESSOR, into the variable named STATIC, and the reason, into WHY.
function(answer_arch_defaults processor static why)
  if(processor MATCHES "^(x86_64|aarch64|i[3-6]86)$")
    set(value ON)
    set(reason "static-pie is proven on ${processor}")
  elseif(processor MATCHES "^(riscv64|s390x|loongarch64)$")
    set(value OFF)
    set(reason "static-pie is not proven on ${processor}, though its C library may have the start-up")
  else()
    # arm (armel, armhf), powerpc64le, mips and the rest.
    set(value OFF)
    set(reason "static-pie is not proven on ${processor}, and its C library may lack the start-up (rcrt1.o)")
  endif()
  set(${static} ${value} PARENT_SCOPE)
  set(${why} "${reason}" PARENT_SCOPE)
endfunction()
