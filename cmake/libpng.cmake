# libpng for qmview, as the target qm_png. The system's where it has one
# to link (Debian's libpng-dev); for Windows, where MinGW has none,
# libpng's own sources (Debian's source package, unpacked where
# LIBPNG_SOURCE_DIR says: tools/install-packages.sh windows puts it in
# /usr/local/src/libpng) built here as a static library over zlib.
set(LIBPNG_SOURCE_DIR "/usr/local/src/libpng" CACHE PATH "libpng's sources, for a build with no libpng of the system's")
if(NOT WIN32)
  find_package(PNG REQUIRED)
  add_library(qm_png INTERFACE)
  target_link_libraries(qm_png INTERFACE PNG::PNG)
  return()
endif()
if(NOT EXISTS "${LIBPNG_SOURCE_DIR}/png.h" OR NOT EXISTS "${LIBPNG_SOURCE_DIR}/scripts/pnglibconf.h.prebuilt")
  message(FATAL_ERROR "libpng's sources are not in ${LIBPNG_SOURCE_DIR}: run tools/install-packages.sh windows, "
                      "or give -DLIBPNG_SOURCE_DIR=...")
endif()
enable_language(C)
# The configuration libpng ships ready-made, in the build folder.
configure_file("${LIBPNG_SOURCE_DIR}/scripts/pnglibconf.h.prebuilt" "${CMAKE_BINARY_DIR}/libpng/pnglibconf.h" COPYONLY)
set(LIBPNG_SOURCES png.c pngerror.c pngget.c pngmem.c pngpread.c pngread.c pngrio.c pngrtran.c pngrutil.c pngset.c
                   pngtrans.c pngwio.c pngwrite.c pngwtran.c pngwutil.c)
list(TRANSFORM LIBPNG_SOURCES PREPEND "${LIBPNG_SOURCE_DIR}/")
add_library(qm_png STATIC ${LIBPNG_SOURCES})
# libpng's code is its own: built as it is, without this project's warnings.
target_include_directories(qm_png SYSTEM PUBLIC "${LIBPNG_SOURCE_DIR}" "${CMAKE_BINARY_DIR}/libpng")
target_compile_definitions(qm_png PRIVATE PNG_ARM_NEON_OPT=0 PNG_INTEL_SSE_OPT=0 PNG_POWERPC_VSX_OPT=0
                                          PNG_MIPS_MSA_OPT=0 PNG_LOONGARCH_LSX_OPT=0)
target_link_libraries(qm_png PUBLIC ZLIB::ZLIB)
