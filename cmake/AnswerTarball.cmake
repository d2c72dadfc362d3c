# The plain tarball for other distributions: cpack in the build directory
# makes answer-<version>-Linux.tar.gz from the install rules (the binary,
# its manual page, README, LICENSE and the changelog). The Debian package is
# built by debian/ instead.
#
# Every file in it carries the time SOURCE_DATE_EPOCH gives, so that two
# builds of one commit give the same bytes. When it is not set, it is the
# time of the last commit, or of the top changelog entry outside git.
if(NOT DEFINED ENV{SOURCE_DATE_EPOCH})
  find_package(Git QUIET)
  if(Git_FOUND)
    execute_process(
      COMMAND ${GIT_EXECUTABLE} -C ${PROJECT_SOURCE_DIR} log -1 --format=%ct
      OUTPUT_VARIABLE answer_source_date OUTPUT_STRIP_TRAILING_WHITESPACE
      RESULT_VARIABLE answer_git_status ERROR_QUIET)
  endif()
  if(NOT answer_git_status EQUAL 0 OR answer_source_date STREQUAL "")
    # The date on the trailer line of the top entry, read by GNU date.
    file(STRINGS ${PROJECT_SOURCE_DIR}/debian/changelog answer_trailer
      REGEX "^ -- .*>  " LIMIT_COUNT 1)
    string(REGEX REPLACE "^ -- .*>  " "" answer_changelog_date "${answer_trailer}")
    execute_process(
      COMMAND date -u -d "${answer_changelog_date}" +%s
      OUTPUT_VARIABLE answer_source_date OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  endif()
  if(answer_source_date STREQUAL "")
    message(STATUS "answer: neither git nor debian/changelog gives a source date; "
                   "set SOURCE_DATE_EPOCH for a reproducible tarball")
  endif()
else()
  set(answer_source_date "$ENV{SOURCE_DATE_EPOCH}")
endif()
configure_file(${CMAKE_CURRENT_LIST_DIR}/CPackProjectConfig.cmake.in
  ${PROJECT_BINARY_DIR}/CPackProjectConfig.cmake @ONLY)

set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_BINARY_DIR}/CPackProjectConfig.cmake)
set(CPACK_GENERATOR TGZ)
set(CPACK_PACKAGE_VENDOR "The answer developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_STRIP_FILES ON)
include(CPack)
