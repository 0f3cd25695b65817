# Initial cache of a build that users run: the application alone, without tests, benchmarks or
# the end-to-end harness's hooks. Forced, so a build folder that held a test build loses them.
set(LINTRA_BUILD_TESTS OFF CACHE BOOL "Build the tests" FORCE)
set(LINTRA_BUILD_BENCH OFF CACHE BOOL "Build the benchmarks" FORCE)
set(LINTRA_TEST_HOOKS OFF CACHE BOOL "Build the end-to-end harness's pass hand-in into the application" FORCE)
