# The version is written once, in CMakeLists.txt; the README and the man
# page name it too, and must name that one: each "treeshift vDATE" in
# them is the banner's spelling, each "treeshift_VERSION-" the package's.
#
#   cmake -DSOURCE_DIR=... -DVERSION=2014.05.03 -P version_test.cmake
cmake_minimum_required(VERSION 3.20)

string(REPLACE "." "" tag "v${VERSION}")
set(failures "")
foreach(doc README.md man/treeshift.1)
  file(READ "${SOURCE_DIR}/${doc}" text)
  string(REGEX MATCHALL "treeshift v[0-9]+" banner_spellings "${text}")
  string(REGEX MATCHALL "treeshift_[0-9.]+-" package_spellings "${text}")
  if(NOT banner_spellings)
    string(APPEND failures "${doc} never names the version as \"treeshift ${tag}\"\n")
  endif()
  foreach(found IN LISTS banner_spellings)
    if(NOT found STREQUAL "treeshift ${tag}")
      string(APPEND failures "${doc} names \"${found}\", the build \"treeshift ${tag}\"\n")
    endif()
  endforeach()
  foreach(found IN LISTS package_spellings)
    if(NOT found STREQUAL "treeshift_${VERSION}-")
      string(APPEND failures "${doc} names the package \"${found}\", the build \"treeshift_${VERSION}-\"\n")
    endif()
  endforeach()
endforeach()
if(failures)
  message(FATAL_ERROR "${failures}")
endif()
