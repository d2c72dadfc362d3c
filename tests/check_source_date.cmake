# The release date read from debian/changelog's trailer is the instant the
# trailer names, whatever its time zone, and a caller's SOURCE_DATE_EPOCH
# wins. Run as
#   cmake -DMODULE=cmake/AnswerSourceDate.cmake -P check_source_date.cmake
# It works in a scratch directory of its own (mktemp -d), removed at the
# end, so that two runs at once never meet.
# Each row: the trailer's date, then the seconds and the day GNU date gives.
set(rows
  "Sun, 20 Dec 2026 12:00:00 +0000|1797768000|2026-12-20"
  "Thu, 29 Feb 2024 23:59:59 +0200|1709243999|2024-02-29"
  "Sat, 01 Jan 2000 00:00:00 -0130|946690200|2000-01-01"
  "Mon, 31 Dec 1979 05:06:07 +0000|315464767|1979-12-31")
# A caller's locale and time zone change nothing.
set(ENV{LC_ALL} de_DE.UTF-8)
set(ENV{TZ} America/Sao_Paulo)
unset(ENV{SOURCE_DATE_EPOCH})
execute_process(COMMAND mktemp -d OUTPUT_VARIABLE WORK OUTPUT_STRIP_TRAILING_WHITESPACE
  COMMAND_ERROR_IS_FATAL ANY)
set(PROJECT_SOURCE_DIR ${WORK})
foreach(row IN LISTS rows)
  string(REPLACE "|" ";" fields "${row}")
  list(GET fields 0 trailer)
  list(GET fields 1 want_seconds)
  list(GET fields 2 want_day)
  file(WRITE ${WORK}/debian/changelog
    "answer (1.0.0) unstable; urgency=medium\n\n  * Entry.\n\n -- A <a@example.org>  ${trailer}\n")
  include(${MODULE})
  if(NOT answer_source_date STREQUAL want_seconds OR NOT answer_release_date STREQUAL want_day)
    message(SEND_ERROR "'${trailer}' read as ${answer_source_date} (${answer_release_date}), "
      "not ${want_seconds} (${want_day})")
  else()
    message(STATUS "ok: '${trailer}' is ${want_seconds}, ${want_day}")
  endif()
endforeach()
set(ENV{SOURCE_DATE_EPOCH} 86399)
include(${MODULE})
if(NOT answer_source_date STREQUAL 86399 OR NOT answer_release_date STREQUAL 1970-01-01)
  message(SEND_ERROR "SOURCE_DATE_EPOCH=86399 read as ${answer_source_date} (${answer_release_date})")
else()
  message(STATUS "ok: SOURCE_DATE_EPOCH wins")
endif()
unset(ENV{SOURCE_DATE_EPOCH})
file(WRITE ${WORK}/debian/changelog
  "answer (1.0.0) unstable; urgency=medium\n\n  * Entry.\n\n -- A <a@example.org>  no date\n")
execute_process(COMMAND ${CMAKE_COMMAND} -DPROJECT_SOURCE_DIR=${WORK} -P ${MODULE}
  RESULT_VARIABLE status ERROR_VARIABLE error)
if(status EQUAL 0 OR NOT error MATCHES "cannot read the date")
  message(SEND_ERROR "a trailer with no date was not refused: ${error}")
else()
  message(STATUS "ok: a trailer with no date is refused")
endif()
file(REMOVE_RECURSE ${WORK})
