# install.cmake: what `cmake --install` puts where, and the Debian package cpack builds from it.
#
# The kit is installed as libgatehouse.a and libgatehouse.so, with its header, a CMake package
# (find_package(Gatehouse CONFIG): Gatehouse::gatehouse, the shared library, and
# Gatehouse::gatehouse_static) and gatehouse.pc for pkg-config; the Tourguide door and its
# display files, and the sysop tools. The targets themselves are defined in kit/, door/, tools/.
include(CMakePackageConfigHelpers)

set(GH_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/Gatehouse)

install(TARGETS gatehouse gatehouse_shared
  EXPORT GatehouseTargets
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT dev
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT runtime NAMELINK_COMPONENT dev
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT runtime)
install(FILES ${PROJECT_SOURCE_DIR}/include/gatehouse.h
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} COMPONENT dev)

install(EXPORT GatehouseTargets
  NAMESPACE Gatehouse::
  FILE GatehouseTargets.cmake
  DESTINATION ${GH_CMAKE_DIR} COMPONENT dev)
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/GatehouseConfig.cmake.in
  ${PROJECT_BINARY_DIR}/GatehouseConfig.cmake
  INSTALL_DESTINATION ${GH_CMAKE_DIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/GatehouseConfigVersion.cmake
  VERSION ${PROJECT_VERSION}
  COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/GatehouseConfig.cmake
              ${PROJECT_BINARY_DIR}/GatehouseConfigVersion.cmake
  DESTINATION ${GH_CMAKE_DIR} COMPONENT dev)

# pkg-config: the shared library links plainly; --static adds what libgatehouse.a needs. The
# prefix is found from where the file lies, so a tree installed with --prefix elsewhere works.
if(IS_ABSOLUTE "${CMAKE_INSTALL_LIBDIR}")
  set(GH_PC_PREFIX "${CMAKE_INSTALL_PREFIX}")
  set(GH_PC_LIBDIR "${CMAKE_INSTALL_LIBDIR}")
else()
  file(RELATIVE_PATH GH_PC_UP /gh/${CMAKE_INSTALL_LIBDIR}/pkgconfig /gh)
  string(REGEX REPLACE "/$" "" GH_PC_UP "${GH_PC_UP}")
  set(GH_PC_PREFIX "\${pcfiledir}/${GH_PC_UP}")
  set(GH_PC_LIBDIR "\${prefix}/${CMAKE_INSTALL_LIBDIR}")
endif()
configure_file(${CMAKE_CURRENT_LIST_DIR}/gatehouse.pc.in ${PROJECT_BINARY_DIR}/gatehouse.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/gatehouse.pc
  DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig COMPONENT dev)

# The Tourguide door, its display files and sample configuration, and the tools.
install(TARGETS tour gh-view gh-console RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT runtime)
file(GLOB GH_DOOR_FILES ${PROJECT_SOURCE_DIR}/door/*.ANS ${PROJECT_SOURCE_DIR}/door/*.ASC)
install(FILES ${GH_DOOR_FILES} ${PROJECT_SOURCE_DIR}/door/TOUR.CFG
  DESTINATION ${CMAKE_INSTALL_DATADIR}/tourguide COMPONENT runtime)

# cpack -G DEB: one package holding everything above.
set(CPACK_PACKAGE_NAME gatehouse)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Gatehouse")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
  "Door kit for bulletin-board systems, with the Tourguide door")
set(CPACK_PACKAGE_DESCRIPTION
  "Gatehouse is a library for writing BBS doors in C and C++ (static and shared, header, CMake \
package and pkg-config file), with the Tourguide door and the gh-view and gh-console tools.")
set(CPACK_PACKAGE_CONTACT "Gatehouse maintainers <gatehouse@localhost>")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Gatehouse maintainers <gatehouse@localhost>")
set(CPACK_DEBIAN_PACKAGE_SECTION devel)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Headers of the dependencies, for doors built against the installed kit.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libncurses-dev, libtelnet-dev, pkg-config")
set(CPACK_GENERATOR DEB)
include(CPack)
