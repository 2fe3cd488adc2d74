# Shared compile settings and the helpers every folder uses to declare its targets.

add_library(tovik_options INTERFACE)
target_compile_options(tovik_options INTERFACE -Wall -Wextra)
if(TOVIK_WERROR)
  target_compile_options(tovik_options INTERFACE -Werror)
endif()
target_include_directories(tovik_options INTERFACE ${PROJECT_SOURCE_DIR})

if(TOVIK_SANITIZE)
  # Applied to everything, third-party test runners included, so that frames freed inside
  # a coroutine are caught wherever they are touched.
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  # The sanitizers' instrumentation makes gcc's flow analysis report uninitialised reads inside
  # the standard library (std::regex, std::function) that cannot happen; the release build
  # keeps the warning.
  add_compile_options(-Wno-maybe-uninitialized)
  add_link_options(-fsanitize=address,undefined)
endif()

# Test and benchmark programs keep line tables only: full debug information for their
# template-heavy code (GoogleTest, JSON) nearly doubles their compile time, and backtraces
# and the sanitizers' reports need no more than lines.
set(TOVIK_TEST_DEBUG_INFO -g1)

# tovik_add_layer(NAME SOURCES files... LINKS targets...)
# One static library per top-level folder. Its LINKS list is the folder's whole set of
# allowed dependencies: the layering rules live here, not in convention. A folder with no
# sources yet is an interface target carrying the same rules, so adding the first source
# changes nothing for its users.
function(tovik_add_layer name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LINKS" ${ARGN})
  if(ARG_SOURCES)
    add_library(${name} STATIC ${ARG_SOURCES})
    target_link_libraries(${name} PUBLIC tovik_options ${ARG_LINKS})
  else()
    add_library(${name} INTERFACE)
    target_link_libraries(${name} INTERFACE tovik_options ${ARG_LINKS})
  endif()
endfunction()

# tovik_add_test(NAME SOURCES files... LINKS targets... [LABELS labels...])
# A GoogleTest program whose cases ctest lists one by one.
function(tovik_add_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LINKS;LABELS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_compile_options(${name} PRIVATE ${TOVIK_TEST_DEBUG_INFO})
  target_link_libraries(${name} PRIVATE tovik_options ${ARG_LINKS} GTest::gmock GTest::gtest_main)
  set_target_properties(${name} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 8)
  set(props "")
  if(ARG_LABELS)
    set(props PROPERTIES LABELS "${ARG_LABELS}")
  endif()
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60 NO_PRETTY_VALUES ${props})
endfunction()

# tovik_add_bench(NAME SOURCES files... LINKS targets...)
function(tovik_add_bench name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LINKS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_compile_options(${name} PRIVATE ${TOVIK_TEST_DEBUG_INFO})
  target_link_libraries(${name} PRIVATE tovik_options ${ARG_LINKS} benchmark::benchmark)
endfunction()

# tovik_add_e2e_test(NAME [SERIAL] SOURCES files... LINKS targets...)
# A GoogleTest program against real servers: ctest lists its cases one by one and runs each
# (and the listing itself) under its own private desktop (tests/e2e/with-desktop), label e2e.
# SERIAL: each case runs alone (one that loads the whole machine on purpose).
function(tovik_add_e2e_test name)
  cmake_parse_arguments(ARG "SERIAL" "" "SOURCES;LINKS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_compile_options(${name} PRIVATE ${TOVIK_TEST_DEBUG_INFO})
  target_link_libraries(${name} PRIVATE tovik_options ${ARG_LINKS} GTest::gmock GTest::gtest_main)
  set_target_properties(${name} PROPERTIES
    CROSSCOMPILING_EMULATOR ${PROJECT_SOURCE_DIR}/tests/e2e/with-desktop)
  # Under the sanitizers, allocations inside the system's libraries (built without frame
  # pointers) are traced in full, so that the leak suppressions (tests/lsan.supp) can name the
  # library function behind them.
  set(environment "")
  if(TOVIK_SANITIZE)
    set(environment ENVIRONMENT "ASAN_OPTIONS=fast_unwind_on_malloc=0")
  endif()
  set(serial "")
  if(ARG_SERIAL)
    set(serial RUN_SERIAL TRUE)
  endif()
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 120 NO_PRETTY_VALUES
    PROPERTIES LABELS e2e TIMEOUT 300 ${environment} ${serial})
endfunction()
