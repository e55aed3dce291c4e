# GoogleTest compiled with the project's own compiler, for a cross build
# where no prebuilt GoogleTest fits (Debian: package googletest, sources in
# /usr/src/googletest). Its own build defines the targets GTest::gtest and
# GTest::gtest_main, as find_package(GTest) would.
set(ROLLSHEAR_GOOGLETEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest sources for the cross build")
if(NOT EXISTS ${ROLLSHEAR_GOOGLETEST_SOURCE}/CMakeLists.txt)
  message(FATAL_ERROR "No GoogleTest sources in ${ROLLSHEAR_GOOGLETEST_SOURCE} (Debian: apt-get install googletest)")
endif()
set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
# The project's warning flags (and -Werror) are not GoogleTest's concern.
get_directory_property(ROLLSHEAR_SAVED_COMPILE_OPTIONS COMPILE_OPTIONS)
set_directory_properties(PROPERTIES COMPILE_OPTIONS "")
add_subdirectory(${ROLLSHEAR_GOOGLETEST_SOURCE} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)
set_directory_properties(PROPERTIES COMPILE_OPTIONS "${ROLLSHEAR_SAVED_COMPILE_OPTIONS}")
