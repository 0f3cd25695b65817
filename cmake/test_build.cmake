# Initial cache of the build that runs every test: tests, benchmarks and the end-to-end harness's
# hooks, which the application needs to be signed in by the harness.
set(LINTRA_BUILD_TESTS ON CACHE BOOL "Build the tests" FORCE)
set(LINTRA_BUILD_BENCH ON CACHE BOOL "Build the benchmarks" FORCE)
set(LINTRA_TEST_HOOKS ON CACHE BOOL "Build the end-to-end harness's pass hand-in into the application" FORCE)
set(LINTRA_LEAN_DEBUG_INFO ON CACHE BOOL "Line tables and functions only, kept in .dwo files beside the objects" FORCE)
