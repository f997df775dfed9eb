# What `make install` puts under the prefix, and the CMake package `zakn`:
#
#   bin/                      the deliverable programs (zak_program installs them)
#   lib/libzakn.a             the client library, current generation
#   lib/libzakn_tlm_open.a    its ZAK_tlm_open (one antenna and band)
#   lib/libzakn_old.a         the older generation, with its own ZAK_tlm_open
#   include/ZAK_all.h         the public header
#   lib/cmake/zakn/           zaknConfig.cmake, its version file, the targets
#
# A consumer links zakn::zakn (current generation; ZAK_tlm_open comes with it)
# or zakn::zakn_old (older generation), never both: both define ZAK_tlm_open.
# The header needs C++20 (std::span), so both targets carry cxx_std_20.
include(CMakePackageConfigHelpers)

foreach(lib zakn zakn_old)
  target_compile_features(${lib} PUBLIC cxx_std_20)
  target_include_directories(${lib} PUBLIC $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)
endforeach()

# The programs' wrapper provides ZAK_tlm_open over ZAK_tlm_open_tovane for the
# current generation. Installed, it is part of zakn::zakn for a consumer; in
# this tree the programs link it by name.
set_target_properties(zak_tlm_wrapper PROPERTIES OUTPUT_NAME zakn_tlm_open EXPORT_NAME zakn_tlm_open)
target_link_libraries(zak_tlm_wrapper INTERFACE $<INSTALL_INTERFACE:zakn::zakn>)
target_link_libraries(zakn INTERFACE $<INSTALL_INTERFACE:zakn::zakn_tlm_open>)

install(TARGETS zakn zak_tlm_wrapper zakn_old EXPORT zaknTargets
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(FILES ${PROJECT_SOURCE_DIR}/include/ZAK_all.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})

configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/zaknConfig.cmake.in
  ${PROJECT_BINARY_DIR}/zaknConfig.cmake
  INSTALL_DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/zakn)
write_basic_package_version_file(${PROJECT_BINARY_DIR}/zaknConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/zaknConfig.cmake ${PROJECT_BINARY_DIR}/zaknConfigVersion.cmake
        DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/zakn)
install(EXPORT zaknTargets NAMESPACE zakn:: DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/zakn)
include(${CMAKE_CURRENT_LIST_DIR}/package.cmake)
