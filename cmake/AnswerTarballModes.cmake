# Run by cpack in the staging tree before it makes the archive. The install
# rules give files their modes, but cpack creates the directories itself,
# with the builder's umask; they are made drwxr-xr-x here.
file(GLOB_RECURSE answer_staged LIST_DIRECTORIES true "${CPACK_TEMPORARY_DIRECTORY}/*")
foreach(path IN LISTS answer_staged)
  if(IS_DIRECTORY "${path}")
    file(CHMOD "${path}" PERMISSIONS
      OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
  endif()
endforeach()
