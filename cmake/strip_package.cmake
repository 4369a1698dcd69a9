# Run by CPack on the files about to be packed: drops the compiler's version notes (.comment)
# from the program, as Debian's own packages do; CPACK_STRIP_FILES has stripped its symbols.
file(GLOB programs "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/usr/bin/*")
foreach(program ${programs})
  execute_process(COMMAND ${CPACK_VOLUMAR_STRIP} --remove-section=.comment ${program}
    RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "Could not strip ${program}")
  endif()
endforeach()
