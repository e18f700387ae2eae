# Install rules: the libraries, their public headers under include/velora/, and a CMake package
# so that other projects can find_package(velora) and link velora::gnlibre.
include(CMakePackageConfigHelpers)

get_property(_velora_libs GLOBAL PROPERTY VELORA_LIBRARIES)
install(TARGETS ${_velora_libs}
  EXPORT veloraTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

foreach(_folder platform data framework gnlibre run server)
  install(DIRECTORY ${PROJECT_SOURCE_DIR}/${_folder}/
    DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/velora/${_folder}
    FILES_MATCHING PATTERN "*.h")
endforeach()
# The umbrella header sits at include/velora/gnlibre.h.
install(FILES ${PROJECT_SOURCE_DIR}/gnlibre/gnlibre.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/velora)

set(_cmake_dir ${CMAKE_INSTALL_LIBDIR}/cmake/velora)
install(EXPORT veloraTargets NAMESPACE velora:: DESTINATION ${_cmake_dir})
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/veloraConfig.cmake.in
  ${PROJECT_BINARY_DIR}/veloraConfig.cmake INSTALL_DESTINATION ${_cmake_dir})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/veloraConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/veloraConfig.cmake ${PROJECT_BINARY_DIR}/veloraConfigVersion.cmake
  DESTINATION ${_cmake_dir})
