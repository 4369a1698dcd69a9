# Release builds (scripts/run, the Debian package, the Windows program): -O2 as distributions
# build their packages, and no assertions. A Release flag set by hand is kept.
if(CMAKE_CXX_FLAGS_RELEASE STREQUAL "-O3 -DNDEBUG")
  set(CMAKE_CXX_FLAGS_RELEASE "-O2 -DNDEBUG" CACHE STRING "Flags of Release builds" FORCE)
endif()

# Link-time optimisation across the layers' libraries, for measuring it again: measured on
# /usr (README), it made scans no faster and imports slower, and the link takes minutes, so no
# build turns it on.
option(VOLUMAR_LTO "Optimise the program across its libraries when it is linked" OFF)
if(VOLUMAR_LTO)
  include(CheckIPOSupported)
  check_ipo_supported(RESULT VOLUMAR_LTO_SUPPORTED OUTPUT why LANGUAGES CXX)
  if(VOLUMAR_LTO_SUPPORTED)
    set(CMAKE_INTERPROCEDURAL_OPTIMIZATION ON)
  else()
    message(WARNING "Link-time optimisation is not available: ${why}")
  endif()
endif()
