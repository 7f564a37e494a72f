# The packages and the install of a release build: what each holds, and
# lintian on the .deb reporting no error and no warning. Without lintian
# the test checks the rest and is then skipped.
#
#   cmake -DBINARY_DIR=... -DWORK_DIR=... -DCPACK=... -DLINTIAN=... -DDPKG_DEB=...
#         -P package_test.cmake
cmake_minimum_required(VERSION 3.20)

include(${CMAKE_CURRENT_LIST_DIR}/run.cmake)

# Fails unless the sorted list `found` is the sorted list `wanted`.
function(expect_files what found wanted)
  list(SORT found)
  list(SORT wanted)
  if(NOT found STREQUAL wanted)
    string(REPLACE ";" "\n  " found "${found}")
    string(REPLACE ";" "\n  " wanted "${wanted}")
    message(FATAL_ERROR "${what} holds\n  ${found}\nwhere it should hold\n  ${wanted}")
  endif()
endfunction()

file(REMOVE_RECURSE "${WORK_DIR}")

# cmake --install, as the README gives it: the binary, stripped, the man
# page, the README and the licence; none of the .deb's own files.
run("${BINARY_DIR}" out "${CMAKE_COMMAND}" --install "${BINARY_DIR}" --prefix "${WORK_DIR}/install" --strip)
file(GLOB_RECURSE installed LIST_DIRECTORIES false RELATIVE "${WORK_DIR}/install" "${WORK_DIR}/install/*")
expect_files("cmake --install" "${installed}"
             "bin/treeshift;share/man/man1/treeshift.1.gz;share/doc/treeshift/README.md;share/doc/treeshift/LICENSE")

foreach(generator DEB TGZ)
  run("${BINARY_DIR}" out "${CPACK}" -G ${generator} -B "${WORK_DIR}/packages" --config "${BINARY_DIR}/CPackConfig.cmake")
endforeach()
file(GLOB tarball "${WORK_DIR}/packages/*.tar.gz")
file(GLOB deb "${WORK_DIR}/packages/*.deb")
run("${BINARY_DIR}" listing "${CMAKE_COMMAND}" -E tar tf "${tarball}")
string(REGEX MATCHALL "[^\n]*[^/\n]\n" entries "${listing}")
string(REGEX REPLACE "[^;/]*/([^;\n]*)\n" "\\1" entries "${entries}")
expect_files("the .tar.gz" "${entries}"
             "bin/treeshift;share/man/man1/treeshift.1.gz;share/doc/treeshift/README.md;share/doc/treeshift/LICENSE")

if(NOT DPKG_DEB OR NOT LINTIAN)
  message("lintian is not installed (Debian package lintian): the .deb is not checked")
  return()
endif()
# The .deb: the copyright file in the licence's place, Debian's changelog,
# the one lintian override.
run("${BINARY_DIR}" listing "${DPKG_DEB}" --contents "${deb}")
string(REGEX MATCHALL " \\./[^\n]*[^/\n]\n" entries "${listing}")
string(REGEX REPLACE " \\./([^\n]*)\n" "\\1" entries "${entries}")
expect_files("the .deb" "${entries}"
             "usr/bin/treeshift;usr/share/man/man1/treeshift.1.gz;usr/share/doc/treeshift/README.md;usr/share/doc/treeshift/copyright;usr/share/doc/treeshift/changelog.Debian.gz;usr/share/lintian/overrides/treeshift")
execute_process(COMMAND "${LINTIAN}" --no-cfg --fail-on error,warning "${deb}"
                RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE errors)
message("lintian on ${deb}:\n${out}")
if(NOT status EQUAL 0)
  message(FATAL_ERROR "lintian found errors or warnings (${status}):\n${out}${errors}")
endif()
