# What `cmake --install` made on this machine, so that `cmake -P
# <build>/uninstall.cmake` can take away exactly that: the files, and the
# directories that did not exist before (never one that did, such as the
# /usr/local/share/man that Debian's base-files makes).
#
# Included by the install script, where answer_install_begin runs before the
# first file is installed and answer_install_end after the last. Each
# prefix has its own record in the build directory, installed_<prefix>.txt
# (the prefix made a C identifier), so that staging with DESTDIR, cpack's
# own install into its staging tree, or an install elsewhere leaves the
# record of this one alone. A staged tree has none: it goes with its stage
# directory.
#
# An install run with sudo writes its files as root into the user's build
# directory. Each file it writes is removed first, which the owner of the
# directory may do whoever owns the file, so that the next install, stage
# or cpack run as that user can write it again.

# The install script sets no policies of its own.
cmake_policy(VERSION 3.25)

# answer_installed_record PREFIX OUT: the record of an install into PREFIX,
# however it is spelt (/usr/local/ and /usr//local are /usr/local).
function(answer_installed_record prefix out)
  cmake_path(SET prefix NORMALIZE "${prefix}")
  string(REGEX REPLACE "(.)/$" "\\1" prefix "${prefix}")
  string(MAKE_C_IDENTIFIER "${prefix}" name)
  set(${out} "${ANSWER_BINARY_DIR}/installed${name}.txt" PARENT_SCOPE)
endfunction()

# Before the first file: removes CMake's manifest of an earlier install,
# and notes which of the install's directories (ANSWER_INSTALL_DIRS,
# relative to the prefix or absolute) and their parents do not exist yet,
# under DESTDIR when it is set.
function(answer_install_begin)
  # CMake writes the manifest of every install at its end.
  file(REMOVE "${ANSWER_BINARY_DIR}/install_manifest.txt")
  set(made "")
  foreach(dir IN LISTS ANSWER_INSTALL_DIRS)
    cmake_path(ABSOLUTE_PATH dir BASE_DIRECTORY "${CMAKE_INSTALL_PREFIX}" NORMALIZE)
    cmake_path(SET dir NORMALIZE "$ENV{DESTDIR}/${dir}")
    # This directory and each parent up to the first that exists.
    while(NOT EXISTS "${dir}")
      list(APPEND made "${dir}/")
      cmake_path(GET dir PARENT_PATH dir)
    endwhile()
  endforeach()
  list(REMOVE_DUPLICATES made)
  set(answer_install_made "${made}" PARENT_SCOPE)
  # A staged tree, and cpack's own install under its _CPack_Packages
  # directory, get no record.
  if("$ENV{DESTDIR}" STREQUAL "" AND NOT CMAKE_INSTALL_PREFIX MATCHES "/_CPack_Packages/")
    set(answer_install_recorded ON PARENT_SCOPE)
  endif()
endfunction()

# Writes the record: every file installed and every directory made, this
# install's added to an earlier one's into the same prefix.
function(answer_install_end)
  # The directories it made are open to all, as the files in them are,
  # whatever the umask: under umask 077 they would be made 0700, and only
  # root could read the manual page.
  foreach(dir IN LISTS answer_install_made)
    file(CHMOD "${dir}" PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE
      GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
  endforeach()
  if(NOT answer_install_recorded)
    return()
  endif()
  answer_installed_record("${CMAKE_INSTALL_PREFIX}" record)
  set(paths ${CMAKE_INSTALL_MANIFEST_FILES} ${answer_install_made})
  if(EXISTS "${record}")
    file(STRINGS "${record}" earlier)
    list(APPEND paths ${earlier})
    file(REMOVE "${record}")
  endif()
  list(REMOVE_DUPLICATES paths)
  list(SORT paths)
  list(JOIN paths "\n" text)
  file(WRITE "${record}" "${text}\n")
endfunction()
