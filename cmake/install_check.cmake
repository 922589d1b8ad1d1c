# End-to-end check of the native installation, run by ctest as
#   cmake -DBUILD_DIR=... -DWORK_DIR=... -DBINDIR=bin -DLIBDIR=lib -DDOCDIR=share/doc/plakt
#         -DSAMPLE=... -P install_check.cmake
# It installs the build into a fresh prefix, which must hold the program and
# its documents and nothing else, runs the installed plakt-cli from another
# folder with an empty environment on a sample, and runs a lone copy of the
# program, which needs nothing beside it.
foreach(var BUILD_DIR WORK_DIR BINDIR DOCDIR SAMPLE)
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
set(expected ${BINDIR}/plakt-cli ${DOCDIR}/LICENSE ${DOCDIR}/README.md)
file(GLOB_RECURSE installed LIST_DIRECTORIES false RELATIVE ${prefix} ${prefix}/*)
list(SORT installed)
list(SORT expected)
if(NOT installed STREQUAL expected)
  message(FATAL_ERROR "install check: the installed tree holds ${installed}, not ${expected}")
endif()

execute_process(COMMAND env -i ${prefix}/${BINDIR}/plakt-cli list ${SAMPLE}
  WORKING_DIRECTORY ${WORK_DIR}/elsewhere
  RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE errors)
if(NOT status EQUAL 0 OR NOT output MATCHES "5\\.bmp")
  message(FATAL_ERROR "install check: the installed plakt-cli did not list ${SAMPLE} (exit ${status}):\n${output}${errors}")
endif()
message(STATUS "installed plakt-cli lists the sample:\n${output}")

# A copy of the program alone, anywhere: one program, nothing to find.
file(COPY ${prefix}/${BINDIR}/plakt-cli DESTINATION ${WORK_DIR}/alone)
execute_process(COMMAND env -i ${WORK_DIR}/alone/plakt-cli list ${SAMPLE}
  WORKING_DIRECTORY ${WORK_DIR}/elsewhere
  RESULT_VARIABLE status OUTPUT_VARIABLE alone ERROR_VARIABLE errors)
if(NOT status EQUAL 0 OR NOT alone STREQUAL output)
  message(FATAL_ERROR "install check: a lone plakt-cli did not list ${SAMPLE} as the installed one (exit ${status}):\n${alone}${errors}")
endif()
file(REMOVE_RECURSE ${WORK_DIR})
