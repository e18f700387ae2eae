# Install rules: the shared libraries, their public headers under include/velora/, and a CMake
# package so that other projects can find_package(velora) and link velora::gnlibre. The static
# forms of the libraries are for this tree's own tests and are not installed.
include(CMakePackageConfigHelpers)

get_property(_velora_libs GLOBAL PROPERTY VELORA_LIBRARIES)
install(TARGETS ${_velora_libs}
  EXPORT veloraTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

# Only the public headers each folder lists in its velora_add_library call; the rest of the
# tree's headers are internal and never leave the build.
foreach(_lib IN LISTS _velora_libs)
  get_target_property(_folder ${_lib} VELORA_FOLDER)
  get_target_property(_headers ${_lib} VELORA_PUBLIC_HEADERS)
  foreach(_header IN LISTS _headers)
    get_filename_component(_subdir ${_header} DIRECTORY)
    install(FILES ${PROJECT_SOURCE_DIR}/${_folder}/${_header}
      DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/velora/${_folder}/${_subdir})
  endforeach()
  get_target_property(_top ${_lib} VELORA_TOP_HEADERS)
  foreach(_header IN LISTS _top)
    install(FILES ${PROJECT_SOURCE_DIR}/${_folder}/${_header}
      DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/velora)
  endforeach()
endforeach()

set(_cmake_dir ${CMAKE_INSTALL_LIBDIR}/cmake/velora)
install(EXPORT veloraTargets NAMESPACE velora:: DESTINATION ${_cmake_dir})
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/veloraConfig.cmake.in
  ${PROJECT_BINARY_DIR}/veloraConfig.cmake INSTALL_DESTINATION ${_cmake_dir})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/veloraConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/veloraConfig.cmake ${PROJECT_BINARY_DIR}/veloraConfigVersion.cmake
  DESTINATION ${_cmake_dir})
