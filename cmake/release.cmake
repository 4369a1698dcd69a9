# Release builds (scripts/run, the Debian package, the Windows program): -O2 as distributions
# build their packages, and no assertions. A Release flag set by hand is kept.
if(CMAKE_CXX_FLAGS_RELEASE STREQUAL "-O3 -DNDEBUG")
  set(CMAKE_CXX_FLAGS_RELEASE "-O2 -DNDEBUG" CACHE STRING "Flags of Release builds" FORCE)
endif()
