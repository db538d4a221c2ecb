# What the Windows build uses in place of the Linux packages: Boost.Regex header-only from
# an unpacked Boost (ORVEX_BOOST_INCLUDE_DIR), WinINet for HTTP, code page 936 for GBK,
# zlib from the MinGW-w64 package, and GoogleTest built from its sources.
set(ORVEX_BOOST_INCLUDE_DIR ${CMAKE_SOURCE_DIR}/third_party/cache/boost-1.81/include
    CACHE PATH "Folder holding the boost/ headers (Boost 1.81, Regex used header-only)")
if(NOT EXISTS ${ORVEX_BOOST_INCLUDE_DIR}/boost/regex.hpp)
  message(FATAL_ERROR "No Boost headers in ${ORVEX_BOOST_INCLUDE_DIR}: run scripts/setup --windows")
endif()
add_library(Boost::regex INTERFACE IMPORTED)
target_include_directories(Boost::regex SYSTEM INTERFACE ${ORVEX_BOOST_INCLUDE_DIR})

find_package(ZLIB REQUIRED)

# Windows 7 and later: the wide-character file and folder calls used by the platform files.
add_compile_definitions(_WIN32_WINNT=0x0601 WINVER=0x0601 UNICODE _UNICODE NOMINMAX
                        WIN32_LEAN_AND_MEAN)

# GCC for 64-bit Windows keeps the stack 16-byte aligned only, so a 32-byte vector register it
# spills there (code for AVX2 processors) could fault on an aligned move: the assembler writes
# every aligned vector move as an unaligned one, which costs nothing on such processors.
add_compile_options(-Wa,-muse-unaligned-vector-move)

# A stop request runs its callbacks (the wake-ups of threads waiting for it) on the thread that
# makes it; a woken thread that leaves its wait then waits on a semaphore until the callback
# has returned. GCC 12's library builds that semaphore for Windows from a shared waiter pool
# whose wake-up can be lost, so a stopped worker could wait forever (under Wine, a thread
# stopped over and over was left waiting within a few thousand stops; the line cutter's reader
# once in a test run). The threads library's semaphores lose none. Every file must be built
# alike: it changes the layout of std::stop_callback.
add_compile_definitions(_GLIBCXX_USE_POSIX_SEMAPHORE=1)

set(ORVEX_GOOGLETEST_SOURCE_DIR /usr/src/googletest CACHE PATH "GoogleTest sources")

macro(orvex_add_cross_googletest)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(gtest_force_shared_crt ON CACHE BOOL "" FORCE)
  add_subdirectory(${ORVEX_GOOGLETEST_SOURCE_DIR} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
  foreach(lib gtest gtest_main gmock gmock_main)
    if(NOT TARGET GTest::${lib})
      add_library(GTest::${lib} ALIAS ${lib})
    endif()
  endforeach()
endmacro()
