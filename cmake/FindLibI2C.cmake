# FindLibI2C.cmake -- libi2c, the SMBus transfers on Linux i2c-dev (Debian:
# libi2c-dev), which ships neither a CMake config nor a pkg-config file.
#
# Defines the imported target LibI2C::LibI2C.
find_path(LibI2C_INCLUDE_DIR i2c/smbus.h)
find_library(LibI2C_LIBRARY NAMES i2c)

include(FindPackageHandleStandardArgs)
find_package_handle_standard_args(LibI2C REQUIRED_VARS LibI2C_LIBRARY LibI2C_INCLUDE_DIR)

if(LibI2C_FOUND AND NOT TARGET LibI2C::LibI2C)
  add_library(LibI2C::LibI2C UNKNOWN IMPORTED)
  set_target_properties(LibI2C::LibI2C PROPERTIES
    IMPORTED_LOCATION "${LibI2C_LIBRARY}"
    INTERFACE_INCLUDE_DIRECTORIES "${LibI2C_INCLUDE_DIR}")
endif()
mark_as_advanced(LibI2C_INCLUDE_DIR LibI2C_LIBRARY)
