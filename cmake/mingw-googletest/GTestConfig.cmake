# googletest for the cross build: there is no prebuilt googletest for the
# target, so this package configuration builds one from the sources of
# Debian's googletest package, into the build tree, with the same targets the
# native package provides (GTest::gtest, GTest::gmock, GTest::gtest_main,
# GTest::gmock_main).
set(AUTOCOLOR_GOOGLETEST_SOURCE /usr/src/googletest CACHE PATH "googletest sources")
if(NOT EXISTS ${AUTOCOLOR_GOOGLETEST_SOURCE}/CMakeLists.txt)
  set(GTest_FOUND FALSE)
  set(GTest_NOT_FOUND_MESSAGE
      "no googletest sources in ${AUTOCOLOR_GOOGLETEST_SOURCE} (Debian package googletest)")
  return()
endif()

if(NOT TARGET GTest::gtest)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
  add_subdirectory(${AUTOCOLOR_GOOGLETEST_SOURCE} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
  # googletest is not ours to keep warnings-clean.
  foreach(lib gtest gtest_main gmock gmock_main)
    target_compile_options(${lib} PRIVATE -w)
  endforeach()
endif()
set(GTest_FOUND TRUE)
