# BinbotHardening.cmake -- Debian's hardening flags on every build but the
# sanitizers' (whose runtime does the checking, and clashes with fortify):
# what `dpkg-buildflags` gives the target architecture with every hardening
# feature asked for -- fortified library calls, the stack protector, format
# checks, read-only relocations bound at start-up (relro, bindnow) -- and
# 64-bit file offsets on a 32-bit target (armhf), where a trace or a page
# may pass 2 GiB. Programs are position-independent executables by the
# compiler's own default on Debian. The optimisation and debug flags stay the build type's, and the
# file-prefix map is the top-level file's.
#
# BINBOT_DEB_ARCH: the Debian architecture of the target (BinbotArch.cmake).
option(BINBOT_HARDENING "Debian's hardening flags (dpkg-buildflags)" ON)
if(NOT BINBOT_HARDENING OR BINBOT_SANITIZE)
  return()
endif()
find_program(BINBOT_DPKG_BUILDFLAGS dpkg-buildflags)
if(NOT BINBOT_DPKG_BUILDFLAGS)
  message(STATUS "hardening: no dpkg-buildflags, the compiler's defaults only")
  return()
endif()

function(_binbot_buildflags var what)
  execute_process(COMMAND ${CMAKE_COMMAND} -E env DEB_HOST_ARCH=${BINBOT_DEB_ARCH}
                          "DEB_BUILD_MAINT_OPTIONS=hardening=+all future=+lfs"
                          ${BINBOT_DPKG_BUILDFLAGS} --get ${what}
                  OUTPUT_VARIABLE flags OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
  separate_arguments(flags UNIX_COMMAND "${flags}")
  list(FILTER flags EXCLUDE REGEX "^(-g.*|-O.*|-ffile-prefix-map=.*|-fdebug-prefix-map=.*)$")
  set(${var} ${flags} PARENT_SCOPE)
endfunction()

_binbot_buildflags(_cppflags CPPFLAGS)
_binbot_buildflags(_cxxflags CXXFLAGS)
_binbot_buildflags(_ldflags LDFLAGS)
# Fortify needs the optimiser: not in a Debug build.
list(TRANSFORM _cppflags REPLACE "^(-D_FORTIFY_SOURCE=.*)$" "$<$<NOT:$<CONFIG:Debug>>:\\1>")
add_compile_options(${_cppflags} ${_cxxflags})
add_link_options(${_ldflags})
message(STATUS "hardening: ${_cppflags} ${_cxxflags} ${_ldflags}")
