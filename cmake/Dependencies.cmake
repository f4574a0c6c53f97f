# SPDX-License-Identifier: GPL-3.0-or-later
# The real bcm2835 library, as Debian's libbcm2835-dev installs it: a header and
# a static archive. Every build compiles against this header, so the simulated
# board keeps the library's exact signatures.
find_path(BCM2835_INCLUDE_DIR bcm2835.h REQUIRED)
find_library(BCM2835_LIBRARY NAMES libbcm2835.a REQUIRED)
add_library(bcm2835_headers INTERFACE)
target_include_directories(bcm2835_headers SYSTEM INTERFACE ${BCM2835_INCLUDE_DIR})
add_library(bcm2835_real INTERFACE)
target_link_libraries(bcm2835_real INTERFACE bcm2835_headers ${BCM2835_LIBRARY})

if(BOARD_SIM)
  find_package(nlohmann_json 3 REQUIRED)
  # BUILD_TESTING (CTest's, later) is off only where asked, as for the kernel
  # VM's tools inside another architecture's build.
  if(BUILD_TESTING OR NOT DEFINED BUILD_TESTING)
    find_package(GTest REQUIRED)
  endif()
  find_package(Threads REQUIRED)
endif()

# The simulated board's panel serves its page with Debian's cpp-httplib: a
# shared library built with TLS and compression on, whose header declares
# other types without the same switches (those its cpp-httplib.pc gives).
if(BOARD_SIM AND BOARD_SIM_PANEL)
  find_path(CPP_HTTPLIB_INCLUDE_DIR httplib.h REQUIRED)
  find_library(CPP_HTTPLIB_LIBRARY cpp-httplib REQUIRED)
  add_library(cpp_httplib INTERFACE)
  target_include_directories(cpp_httplib SYSTEM INTERFACE ${CPP_HTTPLIB_INCLUDE_DIR})
  target_compile_definitions(cpp_httplib INTERFACE CPPHTTPLIB_OPENSSL_SUPPORT CPPHTTPLIB_ZLIB_SUPPORT
                                                   CPPHTTPLIB_BROTLI_SUPPORT)
  target_link_libraries(cpp_httplib INTERFACE ${CPP_HTTPLIB_LIBRARY} Threads::Threads)
endif()
