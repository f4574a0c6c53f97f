# Installs the real-library programs into bin/, and packs them as a Debian
# package with its run-time dependencies found by dpkg-shlibdeps; the armhf
# and arm64 builds' packages are the ones for Raspberry Pi OS.
set(REAL_PROGRAMS gyro_rate_hw w1_temp)
foreach(program IN ITEMS key_led_hw buz_sweep_hw)
  if(TARGET ${program})
    list(APPEND REAL_PROGRAMS ${program})
  endif()
endforeach()
install(TARGETS ${REAL_PROGRAMS} RUNTIME DESTINATION bin)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME pi-addon-board)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Console programs for a Raspberry Pi add-on board")
set(CPACK_PACKAGE_DESCRIPTION "gyro_rate (L3G4200D gyroscope on SPI0), w1_temp (DS18B20 on 1-Wire), and, where built with wiringPi, key_led and buz_sweep.")
set(CPACK_PACKAGE_CONTACT "Pi add-on board developers <pi-addon-board@localhost>")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_STRIP_FILES ON)
# cpack would otherwise name the build machine's architecture
if(CMAKE_CROSSCOMPILING AND CMAKE_LIBRARY_ARCHITECTURE STREQUAL "arm-linux-gnueabihf")
  set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE armhf)
elseif(CMAKE_CROSSCOMPILING AND CMAKE_LIBRARY_ARCHITECTURE STREQUAL "aarch64-linux-gnu")
  set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE arm64)
endif()
include(CPack)
