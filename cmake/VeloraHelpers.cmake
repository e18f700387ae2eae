# Shared build settings and the one helper that registers every test binary.

set(VELORA_WARNINGS -Wall -Wextra)
if(VELORA_WERROR)
  list(APPEND VELORA_WARNINGS -Werror)
endif()
# GCC 12 reports -Wrestrict inside std::string's own inline code at -O3 (GCC bug 105329), which
# no change of ours can silence; keep the warning on other compilers.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
  list(APPEND VELORA_WARNINGS -Wno-restrict)
endif()

if(VELORA_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()

# velora_add_library(<target> <export-name> SOURCES ... [DEPS ...] [PRIVATE_DEPS ...])
# One shared library per folder; the export name is what installed consumers see after "velora::".
function(velora_add_library target export_name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS;PRIVATE_DEPS" ${ARGN})
  add_library(${target} SHARED ${ARG_SOURCES})
  add_library(velora::${export_name} ALIAS ${target})
  set_target_properties(${target} PROPERTIES
    OUTPUT_NAME ${target}
    EXPORT_NAME ${export_name}
    VERSION ${PROJECT_VERSION}
    SOVERSION ${PROJECT_VERSION_MAJOR}
    INSTALL_RPATH "$ORIGIN")
  target_compile_options(${target} PRIVATE ${VELORA_WARNINGS})
  target_include_directories(${target} PUBLIC
    $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}>
    $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>
    $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}/velora>)
  target_link_libraries(${target} PUBLIC ${ARG_DEPS} PRIVATE ${ARG_PRIVATE_DEPS})
  set_property(GLOBAL APPEND PROPERTY VELORA_LIBRARIES ${target})
endfunction()

# velora_add_test(<name> SOURCES ... [DEPS ...] [LABELS ...])
# Builds one GoogleTest binary and registers each of its tests with CTest.
function(velora_add_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS;LABELS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_compile_options(${name} PRIVATE ${VELORA_WARNINGS})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} GTest::gtest GTest::gtest_main GTest::gmock)
  gtest_discover_tests(${name}
    DISCOVERY_TIMEOUT 60
    PROPERTIES LABELS "${ARG_LABELS}" ENVIRONMENT "VELORA_SOURCE_DIR=${PROJECT_SOURCE_DIR}")
endfunction()
