# End-to-end check of the native installation, run by ctest as
#   cmake -DBUILD_DIR=... -DWORK_DIR=... -DBINDIR=bin -DLIBDIR=lib -DDOCDIR=share/doc/plakt
#         -DSAMPLE=... -P install_check.cmake
# It installs the build into a fresh prefix, runs the installed plakt-cli from
# another folder with an empty environment on a sample, and runs a lone copy
# of the program, which must say how to point at the module.
foreach(var BUILD_DIR WORK_DIR BINDIR LIBDIR DOCDIR SAMPLE)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "install check: ${var} is not set")
  endif()
endforeach()

set(prefix ${WORK_DIR}/prefix)
file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR}/elsewhere ${WORK_DIR}/alone)

execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix}
  RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "install check: cmake --install failed (${status}):\n${output}")
endif()
foreach(file ${BINDIR}/plakt-cli ${LIBDIR}/libplakt.so ${DOCDIR}/LICENSE ${DOCDIR}/README.md)
  if(NOT EXISTS ${prefix}/${file})
    message(FATAL_ERROR "install check: ${file} is not in the installed tree ${prefix}")
  endif()
endforeach()

execute_process(COMMAND env -i ${prefix}/${BINDIR}/plakt-cli list ${SAMPLE}
  WORKING_DIRECTORY ${WORK_DIR}/elsewhere
  RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE errors)
if(NOT status EQUAL 0 OR NOT output MATCHES "5\\.bmp")
  message(FATAL_ERROR "install check: the installed plakt-cli did not list ${SAMPLE} (exit ${status}):\n${output}${errors}")
endif()
message(STATUS "installed plakt-cli lists the sample:\n${output}")

# Neither beside it nor in ../${LIBDIR}: the message must name --module.
file(COPY ${prefix}/${BINDIR}/plakt-cli DESTINATION ${WORK_DIR}/alone)
execute_process(COMMAND env -i ${WORK_DIR}/alone/plakt-cli list ${SAMPLE}
  WORKING_DIRECTORY ${WORK_DIR}/elsewhere
  RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE errors)
if(NOT status EQUAL 1 OR NOT errors MATCHES "--module PATH")
  message(FATAL_ERROR "install check: a lone plakt-cli should fail with a hint naming --module PATH (exit ${status}):\n${output}${errors}")
endif()
message(STATUS "a lone plakt-cli says: ${errors}")
file(REMOVE_RECURSE ${WORK_DIR})
