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
  # The RFC 5322 date dpkg writes: "Sun, 20 Dec 2026 12:00:00 +0000".
  set(answer_date_pattern
    "^[A-Z][a-z][a-z], ([0-9][0-9]?) ([A-Z][a-z][a-z]) ([0-9][0-9][0-9][0-9]) ([0-9][0-9]):([0-9][0-9]):([0-9][0-9]) ([+-])([0-9][0-9])([0-9][0-9])$")
  if(NOT answer_changelog_date MATCHES "${answer_date_pattern}")
    message(FATAL_ERROR "answer: cannot read the date of debian/changelog's top entry "
      "('${answer_changelog_date}'); set SOURCE_DATE_EPOCH instead")
  endif()
  set(answer_zone_sign "${CMAKE_MATCH_7}")
  set(answer_month_name "${CMAKE_MATCH_2}")
  set(answer_date_fields)
  foreach(group 1 3 4 5 6 8 9)
    list(APPEND answer_date_fields "${CMAKE_MATCH_${group}}")
  endforeach()
  # Leading zeros would not read as decimal.
  list(TRANSFORM answer_date_fields REPLACE "^0+([0-9])" "\\1")
  list(GET answer_date_fields 0 answer_day)
  list(GET answer_date_fields 1 answer_year)
  list(GET answer_date_fields 2 answer_hour)
  list(GET answer_date_fields 3 answer_minute)
  list(GET answer_date_fields 4 answer_second)
  list(GET answer_date_fields 5 answer_zone_hours)
  list(GET answer_date_fields 6 answer_zone_minutes)
  set(answer_months Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)
  list(FIND answer_months "${answer_month_name}" answer_month)
  if(answer_month LESS 0)
    message(FATAL_ERROR "answer: '${answer_month_name}' in debian/changelog's date is no month")
  endif()
  # Days since 1970-01-01 of a civil date, counted in years that start in
  # March, so that the leap day ends the year (years from 1970 on only).
  math(EXPR answer_month "${answer_month} + 1")
  if(answer_month LESS_EQUAL 2)
    math(EXPR answer_year "${answer_year} - 1")
    math(EXPR answer_month "${answer_month} + 9")
  else()
    math(EXPR answer_month "${answer_month} - 3")
  endif()
  math(EXPR answer_days
    "${answer_year} * 365 + ${answer_year} / 4 - ${answer_year} / 100 + ${answer_year} / 400
     + (153 * ${answer_month} + 2) / 5 + ${answer_day} - 1 - 719468")
  math(EXPR answer_source_date
    "${answer_days} * 86400 + ${answer_hour} * 3600 + ${answer_minute} * 60 + ${answer_second}
     ${answer_zone_sign}-1 * (${answer_zone_hours} * 3600 + ${answer_zone_minutes} * 60)")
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
