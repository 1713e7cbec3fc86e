# Run by CPack on the staged files before it packs them: strips the
# programs as Debian's tools do (no .comment or .note sections), puts the
# time of the last commit into a source archive (which has no history to
# take it from), and gives every file that time, so that two builds of the
# same commit give the same bytes.
file(GLOB_RECURSE programs "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*/bin/*" "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*.exe")
foreach(program IN LISTS programs)
  # Programs only: a script (qm-array) has nothing to strip.
  file(READ "${program}" magic LIMIT 4 HEX)
  if(NOT magic STREQUAL "7f454c46" AND NOT magic MATCHES "^4d5a")
    continue()
  endif()
  execute_process(COMMAND ${CPACK_STRIP_TOOL} --remove-section=.comment --remove-section=.note --strip-unneeded
                          "${program}" COMMAND_ERROR_IS_FATAL ANY)
endforeach()
if(DEFINED ENV{SOURCE_DATE_EPOCH})
  file(GLOB sources "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/packaging/changelog"
                    "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*/packaging/changelog")
  foreach(changelog IN LISTS sources)
    get_filename_component(folder "${changelog}" DIRECTORY)
    file(WRITE "${folder}/source-date-epoch" "$ENV{SOURCE_DATE_EPOCH}\n")
  endforeach()
  file(GLOB_RECURSE staged LIST_DIRECTORIES true "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*")
  foreach(path IN LISTS staged)
    execute_process(COMMAND touch -h -d "@$ENV{SOURCE_DATE_EPOCH}" "${path}" COMMAND_ERROR_IS_FATAL ANY)
  endforeach()
endif()
