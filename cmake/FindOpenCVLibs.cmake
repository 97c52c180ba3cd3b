# FindOpenCVLibs.cmake -- OpenCV's core and imgproc libraries where no
# OpenCVConfig.cmake is installed (Debian's lean libopencv-core-dev and
# libopencv-imgproc-dev ship neither a CMake config nor a pkg-config file).
#
# Defines the imported targets opencv_core and opencv_imgproc, named as
# OpenCV's own config names them, so that the rest of the build links the
# same targets whichever way OpenCV was found; and OpenCVLibs_VERSION.
# COMPONENTS names further modules (videoio, imgcodecs): each found one
# becomes opencv_<module> too and sets OpenCVLibs_<module>_FOUND.
find_path(OpenCVLibs_INCLUDE_DIR opencv2/core.hpp PATH_SUFFIXES opencv4)
find_library(OpenCVLibs_core_LIBRARY NAMES opencv_core)
find_library(OpenCVLibs_imgproc_LIBRARY NAMES opencv_imgproc)

if(OpenCVLibs_INCLUDE_DIR AND EXISTS "${OpenCVLibs_INCLUDE_DIR}/opencv2/core/version.hpp")
  file(STRINGS "${OpenCVLibs_INCLUDE_DIR}/opencv2/core/version.hpp" _ocv_version_lines
       REGEX "^#define CV_VERSION_(MAJOR|MINOR|REVISION)[ \t]+[0-9]+")
  foreach(_part MAJOR MINOR REVISION)
    string(REGEX REPLACE ".*#define CV_VERSION_${_part}[ \t]+([0-9]+).*" "\\1" _ocv_${_part}
           "${_ocv_version_lines}")
  endforeach()
  set(OpenCVLibs_VERSION "${_ocv_MAJOR}.${_ocv_MINOR}.${_ocv_REVISION}")
endif()

foreach(_module IN LISTS OpenCVLibs_FIND_COMPONENTS)
  find_library(OpenCVLibs_${_module}_LIBRARY NAMES opencv_${_module})
  if(OpenCVLibs_${_module}_LIBRARY AND OpenCVLibs_INCLUDE_DIR
     AND EXISTS "${OpenCVLibs_INCLUDE_DIR}/opencv2/${_module}.hpp")
    set(OpenCVLibs_${_module}_FOUND TRUE)
  else()
    set(OpenCVLibs_${_module}_FOUND FALSE)
  endif()
  mark_as_advanced(OpenCVLibs_${_module}_LIBRARY)
endforeach()

include(FindPackageHandleStandardArgs)
find_package_handle_standard_args(OpenCVLibs
  REQUIRED_VARS OpenCVLibs_core_LIBRARY OpenCVLibs_imgproc_LIBRARY OpenCVLibs_INCLUDE_DIR
  VERSION_VAR OpenCVLibs_VERSION
  HANDLE_COMPONENTS)

if(OpenCVLibs_FOUND)
  if(NOT TARGET opencv_core)
    add_library(opencv_core UNKNOWN IMPORTED GLOBAL)
    set_target_properties(opencv_core PROPERTIES
      IMPORTED_LOCATION "${OpenCVLibs_core_LIBRARY}"
      INTERFACE_INCLUDE_DIRECTORIES "${OpenCVLibs_INCLUDE_DIR}")
  endif()
  if(NOT TARGET opencv_imgproc)
    add_library(opencv_imgproc UNKNOWN IMPORTED GLOBAL)
    set_target_properties(opencv_imgproc PROPERTIES
      IMPORTED_LOCATION "${OpenCVLibs_imgproc_LIBRARY}"
      INTERFACE_INCLUDE_DIRECTORIES "${OpenCVLibs_INCLUDE_DIR}"
      INTERFACE_LINK_LIBRARIES opencv_core)
  endif()
  foreach(_module IN LISTS OpenCVLibs_FIND_COMPONENTS)
    if(OpenCVLibs_${_module}_FOUND AND NOT TARGET opencv_${_module})
      add_library(opencv_${_module} UNKNOWN IMPORTED GLOBAL)
      set_target_properties(opencv_${_module} PROPERTIES
        IMPORTED_LOCATION "${OpenCVLibs_${_module}_LIBRARY}"
        INTERFACE_INCLUDE_DIRECTORIES "${OpenCVLibs_INCLUDE_DIR}"
        INTERFACE_LINK_LIBRARIES "opencv_imgproc;opencv_core")
    endif()
  endforeach()
endif()
mark_as_advanced(OpenCVLibs_INCLUDE_DIR OpenCVLibs_core_LIBRARY OpenCVLibs_imgproc_LIBRARY)
