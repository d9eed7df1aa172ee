# Install rules: the two shared libraries with their headers, the orbel tool,
# one pkg-config file per library and the CMake package `orbel`, so that
#   find_package(orbel) ... target_link_libraries(host orbel::orbelc orbel::orbelrt)
# and
#   cc host.c $(pkg-config --cflags --libs orbelc orbelrt)
# both work against an installed prefix. The pkg-config files and the CMake
# package locate the prefix from their own place, so `cmake --install
# --prefix DIR` may pick any folder.
include(CMakePackageConfigHelpers)

set(ORBEL_CMAKE_PACKAGE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/orbel)
set(ORBEL_PKGCONFIG_DIR ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

install(FILES ${PROJECT_SOURCE_DIR}/include/orbel/orbelrt.h ${PROJECT_SOURCE_DIR}/include/orbel/orbelc.h
        DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/orbel)
install(FILES ${PROJECT_SOURCE_DIR}/include/orbel/orbelc_ext.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/orbel)
# orbelc_ext.h includes the compiler contexts' header; orbel.hpp is the
# header-only C++ interface over both libraries.
install(FILES ${PROJECT_SOURCE_DIR}/include/orbel/orbelc_context.h ${PROJECT_SOURCE_DIR}/include/orbel/orbel.hpp
        DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/orbel)

set(ORBEL_INSTALLED_LIBRARIES "")
foreach(library orbelrt orbelc)
  if(TARGET ${library})
    list(APPEND ORBEL_INSTALLED_LIBRARIES ${library})
  endif()
endforeach()

if(ORBEL_INSTALLED_LIBRARIES)
  install(TARGETS ${ORBEL_INSTALLED_LIBRARIES} EXPORT orbelTargets
          LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
          ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
          RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
          INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
  install(EXPORT orbelTargets NAMESPACE orbel:: FILE orbelTargets.cmake DESTINATION ${ORBEL_CMAKE_PACKAGE_DIR})

  file(CONFIGURE OUTPUT ${PROJECT_BINARY_DIR}/package/orbelConfig.cmake @ONLY CONTENT [=[
# CMake package of Orbel: imported targets orbel::orbelrt (the runtime) and
# orbel::orbelc (the compiler), both shared libraries with plain C headers
# <orbel/orbelrt.h> and <orbel/orbelc.h>.
include("${CMAKE_CURRENT_LIST_DIR}/orbelTargets.cmake")
set(orbel_LIBRARIES orbel::orbelrt orbel::orbelc)
]=])
  write_basic_package_version_file(${PROJECT_BINARY_DIR}/package/orbelConfigVersion.cmake
                                   VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
  install(FILES ${PROJECT_BINARY_DIR}/package/orbelConfig.cmake ${PROJECT_BINARY_DIR}/package/orbelConfigVersion.cmake
          DESTINATION ${ORBEL_CMAKE_PACKAGE_DIR})
endif()

# pkg-config: the prefix is found relative to the .pc file itself.
file(RELATIVE_PATH ORBEL_PC_TO_PREFIX /${ORBEL_PKGCONFIG_DIR} /)
string(REGEX REPLACE "/$" "" ORBEL_PC_TO_PREFIX "${ORBEL_PC_TO_PREFIX}")
set(ORBEL_PC_orbelrt_DESCRIPTION "Orbel virtual CPU runtime: VirtualCpu instances on worker threads with I/O ports")
set(ORBEL_PC_orbelc_DESCRIPTION "Orbel compiler: assembly with brace expressions to bytecode images")
foreach(library ${ORBEL_INSTALLED_LIBRARIES})
  set(ORBEL_PC_NAME ${library})
  set(ORBEL_PC_DESCRIPTION "${ORBEL_PC_${library}_DESCRIPTION}")
  file(CONFIGURE OUTPUT ${PROJECT_BINARY_DIR}/package/${library}.pc @ONLY CONTENT [=[
prefix=${pcfiledir}/@ORBEL_PC_TO_PREFIX@
exec_prefix=${prefix}
libdir=${prefix}/@CMAKE_INSTALL_LIBDIR@
includedir=${prefix}/@CMAKE_INSTALL_INCLUDEDIR@

Name: @ORBEL_PC_NAME@
Description: @ORBEL_PC_DESCRIPTION@
Version: @PROJECT_VERSION@
Libs: -L${libdir} -l@ORBEL_PC_NAME@
Cflags: -I${includedir}
]=])
  install(FILES ${PROJECT_BINARY_DIR}/package/${library}.pc DESTINATION ${ORBEL_PKGCONFIG_DIR})
endforeach()

if(TARGET orbel)
  install(TARGETS orbel RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()
