# The release side of the Windows build, included at the end of the top-level
# CMakeLists.txt: plakt.spi and plakt-cli.exe carry a version resource made
# from the project version (the one number, in project()), and their release
# builds are stripped. The module's information strings are not touched.
if(NOT WIN32)
  return()
endif()
enable_language(RC)

function(plakt_version_resource target file_name file_type description)
  set(PLAKT_RC_FILE_NAME ${file_name})
  set(PLAKT_RC_FILE_TYPE ${file_type})
  set(PLAKT_RC_DESCRIPTION ${description})
  get_filename_component(PLAKT_RC_INTERNAL_NAME ${file_name} NAME_WE)
  set(rc ${PROJECT_BINARY_DIR}/version-resources/${target}.rc)
  configure_file(${PROJECT_SOURCE_DIR}/cmake/version.rc.in ${rc} @ONLY)
  target_sources(${target} PRIVATE ${rc})
  target_link_options(${target} PRIVATE $<$<CONFIG:Release,MinSizeRel>:-s>)
endfunction()

plakt_version_resource(plakt plakt.spi 2 "plakt: reader module for MBM multi-bitmap files")
plakt_version_resource(plakt-cli plakt-cli.exe 1 "plakt-cli: lists and extracts the bitmaps of MBM files")
