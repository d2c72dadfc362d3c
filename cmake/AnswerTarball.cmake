# The plain tarball for other distributions: cpack in the build directory
# makes answer-<version>-Linux.tar.gz from the install rules (the binary,
# its manual page, README, LICENSE and the changelog). The Debian package is
# built by debian/ instead.
#
# Every file in it carries the one source date of the commit
# (AnswerSourceDate.cmake), is owned by root, has a mode that does not
# depend on the umask, and comes in name order whatever the file system's,
# so that two builds of one commit give the same bytes.
configure_file(${CMAKE_CURRENT_LIST_DIR}/CPackProjectConfig.cmake.in
  ${PROJECT_BINARY_DIR}/CPackProjectConfig.cmake @ONLY)

set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_BINARY_DIR}/CPackProjectConfig.cmake)
# Makes the tarball again from the staging tree, reproducibly.
set(CPACK_POST_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/AnswerTarballRepack.cmake)
set(CPACK_GENERATOR TGZ)
set(CPACK_PACKAGE_VENDOR "The answer developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_STRIP_FILES ON)
include(CPack)
