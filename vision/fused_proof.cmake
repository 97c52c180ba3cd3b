# fused_proof.cmake -- the proof that each copy of the fused passes gives the
# linked OpenCV's own values (check_fused_formulas.cpp, over all 2^24
# colours), with its result kept in the cache.
#
# The passes reproduce OpenCV's fixed-point formulas, an implementation
# detail of a library version, so they are proven against the OpenCV being
# linked, each copy built from its own file with its own flags and run here
# (through CMAKE_CROSSCOMPILING_EMULATOR when cross-compiling). A proof
# takes seconds (half a minute under an emulator): its result is kept,
# keyed on everything it depends on -- the sources of the loops and of the
# check, the compiler and its flags, the emulator, OpenCV's version header
# and its core and imgproc libraries -- and is run again only when one of
# them changes. It is kept in the tree's cache and, where BINBOT_PROOF_STORE
# names a folder (by default the user's cache folder, as a compiler cache
# keeps its objects), in a file named by that key there too, so that a fresh
# tree of the same sources on the same machine (a new clone, a CI run, a
# sanitizer tree) finds it proven: under an emulator the proof is the
# longest step of a configure.
if(DEFINED ENV{XDG_CACHE_HOME} AND IS_ABSOLUTE "$ENV{XDG_CACHE_HOME}")
  set(_binbot_proof_store "$ENV{XDG_CACHE_HOME}/binbot/fused-proofs")
elseif(DEFINED ENV{HOME} AND IS_DIRECTORY "$ENV{HOME}")
  set(_binbot_proof_store "$ENV{HOME}/.cache/binbot/fused-proofs")
else()
  set(_binbot_proof_store "")
endif()
set(BINBOT_PROOF_STORE "${_binbot_proof_store}" CACHE PATH
    "Folder that keeps the fused passes' proofs by their inputs' key (empty: the tree's cache only)")

# binbot_fused_inputs(<var>): the key of a proof's inputs, a hash.
function(binbot_fused_inputs var)
  set(parts "${CMAKE_CXX_COMPILER}" "${CMAKE_CXX_COMPILER_VERSION}" "${CMAKE_CXX_FLAGS}"
            "${CMAKE_CROSSCOMPILING_EMULATOR}" "${CMAKE_SYSROOT}" "${BINBOT_FUSED_CHECK_FLAGS}")
  file(GLOB sources ${CMAKE_CURRENT_SOURCE_DIR}/*kernel*.h ${CMAKE_CURRENT_SOURCE_DIR}/mask_kernel_*.cpp)
  list(SORT sources)
  list(APPEND sources ${CMAKE_CURRENT_SOURCE_DIR}/check_fused_formulas.cpp ${CMAKE_CURRENT_LIST_FILE})
  # An edited loop is proven before it is built: the edit configures again.
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${sources})
  foreach(f IN LISTS sources)
    file(SHA256 ${f} h)
    # By the file's place in the sources, so that another checkout's key is
    # the same.
    file(RELATIVE_PATH name ${PROJECT_SOURCE_DIR} ${f})
    list(APPEND parts "${name}=${h}")
  endforeach()
  foreach(t opencv_core opencv_imgproc)
    get_target_property(locations ${t} IMPORTED_LOCATION)
    get_target_property(configs ${t} IMPORTED_CONFIGURATIONS)
    foreach(c IN LISTS configs)
      get_target_property(l ${t} IMPORTED_LOCATION_${c})
      list(APPEND locations ${l})
    endforeach()
    get_target_property(includes ${t} INTERFACE_INCLUDE_DIRECTORIES)
    foreach(dir IN LISTS includes)
      if(EXISTS ${dir}/opencv2/core/version.hpp)
        list(APPEND locations ${dir}/opencv2/core/version.hpp)
      endif()
    endforeach()
    foreach(l IN LISTS locations)
      if(l AND EXISTS ${l})
        get_filename_component(real ${l} REALPATH)
        file(SHA256 ${real} h)
        list(APPEND parts "${real}=${h}")
      endif()
    endforeach()
  endforeach()
  string(SHA256 key "${parts}")
  set(${var} ${key} PARENT_SCOPE)
endfunction()

# binbot_prove_fused(<name> <source> <symbol> <flags...>): proves the copy
# of the loops that <source> defines as <symbol>, built with <flags>. Sets
# BINBOT_FUSED_<name>_STATUS: the check's exit status (bit 0: HSV differs,
# bit 1: YCrCb/YUV, bit 2: XYZ; 8: this CPU cannot run the copy), or FAILED
# where the check did not build or run; and BINBOT_FUSED_<name>_REPORT, what
# it said (both in the cache).
function(binbot_prove_fused name source symbol)
  # The inputs are the same for every copy: hashed once a configure.
  if(NOT DEFINED _binbot_fused_inputs_key)
    binbot_fused_inputs(_binbot_fused_inputs_key)
    set(_binbot_fused_inputs_key ${_binbot_fused_inputs_key} PARENT_SCOPE)
  endif()
  string(SHA256 key "${_binbot_fused_inputs_key};${source};${symbol};${ARGN}")
  if(DEFINED CACHE{BINBOT_FUSED_${name}_KEY} AND BINBOT_FUSED_${name}_KEY STREQUAL key)
    message(STATUS "fused passes, ${name} copy: as proven before (${BINBOT_FUSED_${name}_REPORT})")
    return()
  endif()
  set(stored "${BINBOT_PROOF_STORE}/${key}")
  if(BINBOT_PROOF_STORE AND EXISTS "${stored}")
    # The status (0..7) on the first line, the report on the second.
    file(READ "${stored}" text)
    if(text MATCHES "^([0-7])\n([^\n]*)\n$")
      set(status ${CMAKE_MATCH_1})
      set(report "${CMAKE_MATCH_2}")
      message(STATUS "fused passes, ${name} copy: as proven before in ${BINBOT_PROOF_STORE} (${report})")
      set(BINBOT_FUSED_${name}_KEY ${key} CACHE INTERNAL "what the ${name} copy's proof was run on")
      set(BINBOT_FUSED_${name}_STATUS ${status} CACHE INTERNAL "the ${name} copy's proof")
      set(BINBOT_FUSED_${name}_REPORT "${report}" CACHE INTERNAL "what the ${name} copy's proof said")
      return()
    endif()
  endif()
  string(TIMESTAMP t0 "%s")
  try_run(run_result built SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/check_fused_formulas.cpp
                                   ${CMAKE_CURRENT_SOURCE_DIR}/${source}
          NO_CACHE
          CMAKE_FLAGS "-DINCLUDE_DIRECTORIES=${PROJECT_SOURCE_DIR}"
          COMPILE_DEFINITIONS ${BINBOT_FUSED_CHECK_FLAGS} ${ARGN} -DBINBOT_CHECK_KERNELS=${symbol}
          LINK_LIBRARIES opencv_core opencv_imgproc
          CXX_STANDARD 20
          COMPILE_OUTPUT_VARIABLE compile_output
          RUN_OUTPUT_VARIABLE run_output)
  string(TIMESTAMP t1 "%s")
  math(EXPR seconds "${t1} - ${t0}")
  string(STRIP "${run_output}" run_output)
  string(REPLACE "\n" "; " run_output "${run_output}")
  if(NOT built)
    set(status FAILED)
    set(report "its check did not build")
    message(WARNING "fused passes, ${name} copy: its check did not build:\n${compile_output}")
  elseif(run_result MATCHES "^[0-8]$")
    set(status ${run_result})
    set(report "${run_output}")
  else()
    set(status FAILED)
    set(report "its check failed (${run_result}): ${run_output}")
  endif()
  message(STATUS "fused passes, ${name} copy: checked in ${seconds} s: ${report}")
  # A check that did not build or run is tried again at the next configure.
  if(status STREQUAL "FAILED")
    unset(BINBOT_FUSED_${name}_KEY CACHE)
  else()
    set(BINBOT_FUSED_${name}_KEY ${key} CACHE INTERNAL "what the ${name} copy's proof was run on")
    if(BINBOT_PROOF_STORE AND NOT status EQUAL 8)
      # Not "this CPU cannot run it", which says nothing of the sources and
      # may not hold for another machine sharing the folder. Written in the
      # tree, copied beside the stored name and renamed onto it, so that two
      # trees configured at once never read half a file. A store that cannot
      # be written costs only a proof run again next time.
      set(written "${CMAKE_CURRENT_BINARY_DIR}/fused-proof-${name}")
      file(WRITE "${written}" "${status}\n${report}\n")
      string(RANDOM LENGTH 8 tag)
      execute_process(COMMAND ${CMAKE_COMMAND} -E make_directory "${BINBOT_PROOF_STORE}"
                      RESULT_VARIABLE made OUTPUT_QUIET ERROR_QUIET)
      if(made EQUAL 0)
        file(COPY_FILE "${written}" "${stored}.${tag}" RESULT copied)
        if(copied EQUAL 0)
          file(RENAME "${stored}.${tag}" "${stored}" RESULT renamed)
        endif()
      endif()
    endif()
  endif()
  set(BINBOT_FUSED_${name}_STATUS ${status} CACHE INTERNAL "the ${name} copy's proof")
  set(BINBOT_FUSED_${name}_REPORT "${report}" CACHE INTERNAL "what the ${name} copy's proof said")
endfunction()
