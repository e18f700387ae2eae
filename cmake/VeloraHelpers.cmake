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
#                    [PUBLIC_HEADERS ...] [TOP_HEADERS ...])
# One library per folder, compiled once (<target>_objects) and linked in two forms:
# - <target>, alias velora::<export-name>: the shared library that is installed and exported
#   under that name. It is built with hidden visibility, so it exports only what its headers
#   mark VELORA_API (<velora/platform/api.h>), and it must resolve every symbol it uses
#   against the exports of its DEPS.
# - <target>_static: the same objects as a static library over the static forms of its DEPS,
#   for the tests, benchmarks and fuzz targets, which may call any unit, exported or not.
#   velora_add_test links it in place of the shared form (velora_static_forms).
# PUBLIC_HEADERS (paths inside the folder) are the headers a suite process includes, installed
# under include/velora/<folder>/; a public header includes only public headers (the install
# test compiles each one alone against the installed tree). TOP_HEADERS are public headers of
# the folder that consumers include as <velora/name.h>. Every other header stays in the build.
function(velora_add_library target export_name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS;PRIVATE_DEPS;PUBLIC_HEADERS;TOP_HEADERS" ${ARGN})
  velora_static_forms(_static_deps ${ARG_DEPS})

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

  add_library(${target}_objects OBJECT ${ARG_SOURCES})
  set_target_properties(${target}_objects PROPERTIES
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON
    POSITION_INDEPENDENT_CODE ON)
  target_compile_options(${target}_objects PRIVATE ${VELORA_WARNINGS})
  target_include_directories(${target}_objects PRIVATE ${_stage})
  target_link_libraries(${target}_objects PRIVATE ${_static_deps} ${ARG_PRIVATE_DEPS})

  add_library(${target} SHARED $<TARGET_OBJECTS:${target}_objects>)
  add_library(velora::${export_name} ALIAS ${target})
  set_target_properties(${target} PROPERTIES
    OUTPUT_NAME ${target}
    EXPORT_NAME ${export_name}
    VERSION ${PROJECT_VERSION}
    SOVERSION ${PROJECT_VERSION_MAJOR}
    INSTALL_RPATH "$ORIGIN"
    VELORA_STATIC_FORM ${target}_static
    VELORA_FOLDER ${_folder}
    VELORA_PUBLIC_HEADERS "${ARG_PUBLIC_HEADERS}"
    VELORA_TOP_HEADERS "${ARG_TOP_HEADERS}")
  target_include_directories(${target} PUBLIC
    $<BUILD_INTERFACE:${_stage}>
    $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)
  # Consumers get the language level the headers are written in, with no setting of their own.
  target_compile_features(${target} INTERFACE cxx_std_20)
  target_link_libraries(${target} PUBLIC ${ARG_DEPS} PRIVATE ${ARG_PRIVATE_DEPS})
  # A symbol that a library below forgot to export fails here, not in some later consumer. The
  # sanitizer runtimes are linked into executables only, so those builds leave libraries open.
  if(NOT VELORA_SANITIZE AND NOT VELORA_FUZZ)
    target_link_options(${target} PRIVATE LINKER:--no-undefined)
  endif()

  add_library(${target}_static STATIC $<TARGET_OBJECTS:${target}_objects>)
  target_include_directories(${target}_static PUBLIC ${_stage})
  target_compile_features(${target}_static INTERFACE cxx_std_20)
  target_link_libraries(${target}_static PUBLIC ${_static_deps} PRIVATE ${ARG_PRIVATE_DEPS})

  set_property(GLOBAL APPEND PROPERTY VELORA_LIBRARIES ${target})
endfunction()

# velora_static_forms(<out-var> <targets>...)
# The list with each library of velora_add_library (by name or velora:: alias) replaced by its
# static form; other items are kept as they are.
function(velora_static_forms out)
  set(_result)
  foreach(_item IN LISTS ARGN)
    if(TARGET ${_item})
      get_target_property(_real ${_item} ALIASED_TARGET)
      if(NOT _real)
        set(_real ${_item})
      endif()
      get_target_property(_static ${_real} VELORA_STATIC_FORM)
      if(_static)
        set(_item ${_static})
      endif()
    endif()
    list(APPEND _result ${_item})
  endforeach()
  set(${out} ${_result} PARENT_SCOPE)
endfunction()

# velora_add_test(<name> SOURCES ... [DEPS ...] [LABELS ...] [ENVIRONMENT VAR=value])
# Builds one GoogleTest binary and registers each of its tests with CTest. Libraries of ours in
# DEPS are linked in their static form, so a test reaches internal units as well; the exported
# surface is what the install test checks.
function(velora_add_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS;LABELS;ENVIRONMENT" ${ARGN})
  velora_static_forms(_deps ${ARG_DEPS})
  add_executable(${name} ${ARG_SOURCES})
  target_compile_options(${name} PRIVATE ${VELORA_WARNINGS})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PRIVATE ${_deps} GTest::gtest GTest::gtest_main GTest::gmock)
  # One extra variable, set through ENVIRONMENT_MODIFICATION: a second item of ENVIRONMENT
  # would be split off by the discovery's own list handling.
  set(_extra)
  if(ARG_ENVIRONMENT)
    string(REPLACE "=" "=set:" _modification "${ARG_ENVIRONMENT}")
    set(_extra ENVIRONMENT_MODIFICATION "${_modification}")
  endif()
  gtest_discover_tests(${name}
    DISCOVERY_TIMEOUT 60
    PROPERTIES LABELS "${ARG_LABELS}" ENVIRONMENT "VELORA_SOURCE_DIR=${PROJECT_SOURCE_DIR}"
               ${_extra})
endfunction()
