# The one date of a commit's release, the same however the tree was got (a
# git clone, a git archive export, the Debian package build): the time on
# the trailer line of debian/changelog's top entry, as dpkg itself takes
# SOURCE_DATE_EPOCH from it. A caller's SOURCE_DATE_EPOCH wins. Sets
# answer_source_date (seconds since the epoch) and answer_release_date
# (YYYY-MM-DD, UTC) for the manual page and the tarball.
if(DEFINED ENV{SOURCE_DATE_EPOCH})
  set(answer_source_date "$ENV{SOURCE_DATE_EPOCH}")
else()
  file(STRINGS ${PROJECT_SOURCE_DIR}/debian/changelog answer_trailer
    REGEX "^ -- .*>  " LIMIT_COUNT 1)
  string(REGEX REPLACE "^ -- .*>  " "" answer_changelog_date "${answer_trailer}")
  # GNU date(1) reads the RFC 5322 date dpkg writes ("Sun, 20 Dec 2026
  # 12:00:00 +0000") in the C locale whatever the caller's.
  execute_process(COMMAND ${CMAKE_COMMAND} -E env LC_ALL=C TZ=UTC
      date -u -d "${answer_changelog_date}" +%s
    OUTPUT_VARIABLE answer_source_date OUTPUT_STRIP_TRAILING_WHITESPACE
    RESULT_VARIABLE answer_date_status ERROR_QUIET)
  if(NOT answer_date_status EQUAL 0 OR answer_changelog_date STREQUAL "")
    message(FATAL_ERROR "answer: cannot read the date of debian/changelog's top entry "
      "('${answer_changelog_date}'); set SOURCE_DATE_EPOCH instead")
  endif()
endif()
if(NOT answer_source_date MATCHES "^[0-9]+$")
  message(FATAL_ERROR "answer: SOURCE_DATE_EPOCH is '${answer_source_date}', not a number of seconds")
endif()
# string(TIMESTAMP) formats SOURCE_DATE_EPOCH when it is set.
set(answer_caller_epoch "$ENV{SOURCE_DATE_EPOCH}")
set(ENV{SOURCE_DATE_EPOCH} "${answer_source_date}")
string(TIMESTAMP answer_release_date "%Y-%m-%d" UTC)
if(answer_caller_epoch STREQUAL "")
  unset(ENV{SOURCE_DATE_EPOCH})
else()
  set(ENV{SOURCE_DATE_EPOCH} "${answer_caller_epoch}")
endif()
