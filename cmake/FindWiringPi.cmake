# FindWiringPi.cmake -- the wiringPi library of a Raspberry Pi system (not
# in Debian), whose I2C calls and delay the light sensor module then uses:
# its library and its I2C header (wiringPiI2C.h), both or neither.
#
# Defines the imported target WiringPi::WiringPi (with the threads library
# that wiringPi itself links).
find_path(WiringPi_INCLUDE_DIR wiringPiI2C.h)
find_library(WiringPi_LIBRARY NAMES wiringPi)

include(FindPackageHandleStandardArgs)
find_package_handle_standard_args(WiringPi REQUIRED_VARS WiringPi_LIBRARY WiringPi_INCLUDE_DIR)

if(WiringPi_FOUND AND NOT TARGET WiringPi::WiringPi)
  find_package(Threads REQUIRED)
  add_library(WiringPi::WiringPi UNKNOWN IMPORTED)
  set_target_properties(WiringPi::WiringPi PROPERTIES
    IMPORTED_LOCATION "${WiringPi_LIBRARY}"
    INTERFACE_INCLUDE_DIRECTORIES "${WiringPi_INCLUDE_DIR}"
    INTERFACE_LINK_LIBRARIES Threads::Threads)
endif()
mark_as_advanced(WiringPi_INCLUDE_DIR WiringPi_LIBRARY)
