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
if(VELORA_TSAN)
  if(VELORA_SANITIZE)
    message(FATAL_ERROR "VELORA_TSAN and VELORA_SANITIZE cannot be combined in one build")
  endif()
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
endif()

# velora_add_library(<target> <export-name> SOURCES ... [DEPS ...] [PRIVATE_DEPS ...]
#                    [TOP_HEADERS ...])
# One shared library per folder; the export name is what installed consumers see after "velora::".
# TOP_HEADERS are headers of the folder that consumers include as <velora/name.h>.
function(velora_add_library target export_name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS;PRIVATE_DEPS;TOP_HEADERS" ${ARGN})
  add_library(${target} SHARED ${ARG_SOURCES})
  add_library(velora::${export_name} ALIAS ${target})
  set_target_properties(${target} PROPERTIES
    OUTPUT_NAME ${target}
    EXPORT_NAME ${export_name}
    VERSION ${PROJECT_VERSION}
    SOVERSION ${PROJECT_VERSION_MAJOR}
    INSTALL_RPATH "$ORIGIN")
  target_compile_options(${target} PRIVATE ${VELORA_WARNINGS})
  # Each library sees its own folder as <velora/folder/...> and the folders of the libraries it
  # links, nothing else: the include path itself keeps dependencies pointing down.
  file(RELATIVE_PATH _folder ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
  set(_stage ${PROJECT_BINARY_DIR}/include/${target})
  get_filename_component(_parent ${_stage}/velora/${_folder} DIRECTORY)
  file(MAKE_DIRECTORY ${_parent})
  file(CREATE_LINK ${CMAKE_CURRENT_SOURCE_DIR} ${_stage}/velora/${_folder} SYMBOLIC)
  foreach(_extra IN LISTS ARG_TOP_HEADERS)
    get_filename_component(_name ${_extra} NAME)
    file(CREATE_LINK ${CMAKE_CURRENT_SOURCE_DIR}/${_extra} ${_stage}/velora/${_name} SYMBOLIC)
  endforeach()
  target_include_directories(${target} PUBLIC
    $<BUILD_INTERFACE:${_stage}>
    $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)
  target_link_libraries(${target} PUBLIC ${ARG_DEPS} PRIVATE ${ARG_PRIVATE_DEPS})
  set_property(GLOBAL APPEND PROPERTY VELORA_LIBRARIES ${target})
endfunction()

# velora_add_test(<name> SOURCES ... [DEPS ...] [LABELS ...])
# Builds one GoogleTest binary and registers each of its tests with CTest.
function(velora_add_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS;LABELS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_compile_options(${name} PRIVATE ${VELORA_WARNINGS})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} GTest::gtest GTest::gtest_main GTest::gmock)
  gtest_discover_tests(${name}
    DISCOVERY_TIMEOUT 60
    PROPERTIES LABELS "${ARG_LABELS}" ENVIRONMENT "VELORA_SOURCE_DIR=${PROJECT_SOURCE_DIR}")
endfunction()
