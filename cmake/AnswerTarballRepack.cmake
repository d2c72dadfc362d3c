# Run by cpack after it has made the tarball from its staging tree, before
# it copies the tarball out. cpack's own archive takes the entries in the
# file system's order, the owner of the files and, for the directories it
# creates, the builder's umask; so the tarball is made again here from the
# same staging tree with GNU tar: in name order, owned by root, with modes
# that do not depend on the umask, and with the one source date, so that
# two builds of one commit give the same bytes.
get_filename_component(answer_top "${CPACK_TEMPORARY_DIRECTORY}" NAME)
foreach(tarball IN LISTS CPACK_PACKAGE_FILES)
  execute_process(
    COMMAND tar --create --format=gnu --sort=name --owner=0 --group=0 --numeric-owner
            --mode=u+rwX,go+rX,go-w --mtime=@$ENV{SOURCE_DATE_EPOCH}
            --directory=${CPACK_TOPLEVEL_DIRECTORY} ${answer_top}
    COMMAND gzip --no-name --best
    OUTPUT_FILE "${tarball}.new"
    RESULTS_VARIABLE statuses)
  if(NOT statuses STREQUAL "0;0")
    message(FATAL_ERROR "answer: GNU tar and gzip could not make ${tarball} (${statuses})")
  endif()
  file(RENAME "${tarball}.new" "${tarball}")
endforeach()
