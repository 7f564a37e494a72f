# The source package of a clone whose path holds a directory named "build":
# the sources are packed, the clone's own build tree is not, and a "build"
# folder further down the sources is packed like any other.
#
#   cmake -DSOURCE_DIR=... -DWORK_DIR=... -DGENERATOR=... -DMAKE_PROGRAM=...
#         -DCXX_COMPILER=... -DCPACK=... -P source_package_test.cmake
cmake_minimum_required(VERSION 3.20)

include(${CMAKE_CURRENT_LIST_DIR}/run.cmake)

# A copy of the sources, without their build trees and history, at a path
# with "/build/" in it.
set(clone "${WORK_DIR}/build/treeshift")
file(REMOVE_RECURSE "${WORK_DIR}")
file(MAKE_DIRECTORY "${clone}")
file(GLOB entries LIST_DIRECTORIES true RELATIVE "${SOURCE_DIR}" "${SOURCE_DIR}/*")
foreach(entry IN LISTS entries)
  if(NOT entry STREQUAL "build" AND NOT entry STREQUAL ".git")
    file(COPY "${SOURCE_DIR}/${entry}" DESTINATION "${clone}")
  endif()
endforeach()
file(WRITE "${clone}/examples/build/kept.txt" "a folder named build inside the sources\n")

set(package_dir "${clone}/build/package")
run("${WORK_DIR}" out "${CMAKE_COMMAND}" -S "${clone}" -B "${package_dir}" -G "${GENERATOR}"
    "-DCMAKE_MAKE_PROGRAM=${MAKE_PROGRAM}" "-DCMAKE_CXX_COMPILER=${CXX_COMPILER}" -DBUILD_TESTING=OFF)
run("${package_dir}" out "${CPACK}" --config CPackSourceConfig.cmake)
file(GLOB archives "${package_dir}/*-Source.tar.gz")
list(LENGTH archives count)
if(NOT count EQUAL 1)
  message(FATAL_ERROR "expected one source archive, found: ${archives}\n${out}")
endif()
run("${package_dir}" listing "${CMAKE_COMMAND}" -E tar tf "${archives}")

get_filename_component(top "${archives}" NAME)
string(REGEX REPLACE "\\.tar\\.gz$" "" top "${top}")
foreach(wanted CMakeLists.txt run/main.cpp examples/build/kept.txt)
  string(FIND "\n${listing}" "\n${top}/${wanted}\n" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "${wanted} is not in the source archive; it holds:\n${listing}")
  endif()
endforeach()
string(FIND "\n${listing}" "\n${top}/build/" at)
if(NOT at EQUAL -1)
  message(FATAL_ERROR "the clone's build tree is in the source archive:\n${listing}")
endif()
