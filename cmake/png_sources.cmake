# zlib and libpng compiled from their Debian source packages, unpacked by
# scripts/fetch-png-sources.sh into PLAKT_PNG_SOURCES (zlib/, libpng/): for
# the builds that cannot link Debian's libraries (the page with emscripten,
# plakt-cli.exe with MinGW-w64). The same versions as the native plakt-cli
# links, so the same encoder and the same PNG bytes everywhere.
#
# plakt_png_sources_usable(VAR): VAR is TRUE when the folder holds both.
# plakt_add_png_from_sources(): the static libraries plakt_zlib and plakt_png
# (plakt_png carries zlib and the include folders to whatever links it).
set(PLAKT_PNG_SOURCES "" CACHE PATH "Folder holding the unpacked zlib and libpng sources (zlib/, libpng/), made by scripts/fetch-png-sources.sh")

# Both are C: the language is enabled here, at the top folder's scope, where
# CMake takes it for every folder.
if(PLAKT_PNG_SOURCES)
  enable_language(C)
endif()

function(plakt_png_sources_usable var)
  if(EXISTS "${PLAKT_PNG_SOURCES}/zlib/deflate.c" AND EXISTS "${PLAKT_PNG_SOURCES}/libpng/pngwrite.c")
    set(${var} TRUE PARENT_SCOPE)
  else()
    set(${var} FALSE PARENT_SCOPE)
  endif()
endfunction()

function(plakt_add_png_from_sources)
  if(TARGET plakt_png)
    return()
  endif()
  set(zlib_dir ${PLAKT_PNG_SOURCES}/zlib)
  add_library(plakt_zlib STATIC
    ${zlib_dir}/adler32.c ${zlib_dir}/compress.c ${zlib_dir}/crc32.c ${zlib_dir}/deflate.c
    ${zlib_dir}/infback.c ${zlib_dir}/inffast.c ${zlib_dir}/inflate.c ${zlib_dir}/inftrees.c
    ${zlib_dir}/trees.c ${zlib_dir}/uncompr.c ${zlib_dir}/zutil.c)
  target_include_directories(plakt_zlib SYSTEM PUBLIC ${zlib_dir})
  target_compile_definitions(plakt_zlib PRIVATE HAVE_UNISTD_H)

  # libpng's build options: its prebuilt configuration, told the zlib version
  # as libpng's own configure step tells it.
  set(png_dir ${PLAKT_PNG_SOURCES}/libpng)
  file(READ ${zlib_dir}/zlib.h zlib_header)
  string(REGEX MATCH "#define ZLIB_VERNUM (0x[0-9a-f]+)" _ "${zlib_header}")
  set(zlib_vernum ${CMAKE_MATCH_1})
  file(READ ${png_dir}/scripts/pnglibconf.h.prebuilt png_config)
  string(REPLACE "#define PNG_ZLIB_VERNUM 0 /* unknown */" "#define PNG_ZLIB_VERNUM ${zlib_vernum}" png_config "${png_config}")
  set(config_dir ${PROJECT_BINARY_DIR}/png-config)
  file(WRITE ${config_dir}/pnglibconf.h.new "${png_config}")
  # Rewritten only when it changes, so that a new configure run rebuilds nothing.
  file(COPY_FILE ${config_dir}/pnglibconf.h.new ${config_dir}/pnglibconf.h ONLY_IF_DIFFERENT)
  add_library(plakt_png STATIC
    ${png_dir}/png.c ${png_dir}/pngerror.c ${png_dir}/pngget.c ${png_dir}/pngmem.c ${png_dir}/pngpread.c
    ${png_dir}/pngread.c ${png_dir}/pngrio.c ${png_dir}/pngrtran.c ${png_dir}/pngrutil.c ${png_dir}/pngset.c
    ${png_dir}/pngtrans.c ${png_dir}/pngwio.c ${png_dir}/pngwrite.c ${png_dir}/pngwtran.c ${png_dir}/pngwutil.c)
  target_include_directories(plakt_png SYSTEM PUBLIC ${png_dir} ${config_dir})
  target_link_libraries(plakt_png PUBLIC plakt_zlib)
endfunction()
