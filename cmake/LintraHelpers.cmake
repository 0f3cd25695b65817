# Shared compile settings of every project target.
function(lintra_target_defaults target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wno-missing-field-initializers)
  if(LINTRA_SANITIZE)
    target_compile_options(${target} PRIVATE -fsanitize=${LINTRA_SANITIZE} -fno-omit-frame-pointer)
    # The sanitizers' instrumentation misleads GCC's maybe-uninitialized analysis: under them it
    # flags copies of optional and variant members that are always set. The plain build keeps it.
    if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
      target_compile_options(${target} PRIVATE -Wno-maybe-uninitialized)
    endif()
    target_link_options(${target} PRIVATE -fsanitize=${LINTRA_SANITIZE})
  endif()
endfunction()

# lintra_add_library(name SOURCES ... [DEPS ...]): one static library of one layer.
function(lintra_add_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  if(ARG_DEPS)
    target_link_libraries(${name} PUBLIC ${ARG_DEPS})
  endif()
  lintra_target_defaults(${name})
endfunction()

# lintra_add_test(name SOURCES ... [DEPS ...]): one GoogleTest program, registered with ctest.
# SERIAL: the tests measure real-time sound through a sound server, so they run alone rather
# than beside a full machine's worth of other tests.
function(lintra_add_test name)
  cmake_parse_arguments(ARG "SERIAL" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} GTest::gtest GTest::gmock GTest::gtest_main)
  lintra_target_defaults(${name})
  set(serial FALSE)
  if(ARG_SERIAL)
    set(serial TRUE)
  endif()
  # One variable only: the discovered tests' property list would split a list of them into
  # separate properties. The test command sets QT_QUICK_BACKEND for every test.
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60
    PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen" RUN_SERIAL ${serial})
endfunction()

# Adds every folder below `dir` that holds a CMakeLists.txt. Only leaf folders carry one, so a new
# layer joins the build by adding its own folder, without touching a shared file.
function(lintra_add_leaf_dirs dir)
  file(GLOB_RECURSE lists CONFIGURE_DEPENDS RELATIVE ${dir} ${dir}/*/CMakeLists.txt)
  list(SORT lists)
  foreach(f ${lists})
    get_filename_component(sub ${f} DIRECTORY)
    add_subdirectory(${dir}/${sub} ${CMAKE_CURRENT_BINARY_DIR}/${sub})
  endforeach()
endfunction()

# lintra_process_library(name SOURCES ... [DEPS ...]): a layer that exists once per process. Its
# code is the static library <name>_archive; `name` links that archive into every target except
# one that sets LINTRA_PROCESS_LAYERS_EXPLICIT and names the archives itself or not at all. The
# executable holds the archives whole and App's library links none of them, finding their
# symbols in the executable, so no class or static of theirs is defined twice in the process.
function(lintra_process_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  lintra_add_library(${name}_archive SOURCES ${ARG_SOURCES} DEPS ${ARG_DEPS})
  add_library(${name} INTERFACE)
  target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} INTERFACE ${ARG_DEPS}
    "$<$<NOT:$<BOOL:$<TARGET_PROPERTY:LINTRA_PROCESS_LAYERS_EXPLICIT>>>:${name}_archive>")
endfunction()
