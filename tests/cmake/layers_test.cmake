# The layers of the sources: a file includes only files of its own layer
# or of one below it. The rooms stand in the order common, update, run,
# as the libraries link; inside update the disk and the text I/O lie below
# the journal, which knows nothing of lines, that below the grammar of the
# files' text (XML text, a setting's value), that below the rules and the
# line pass, those below the layout mode's move and rules, all of them
# below the steps, and the steps below the layout plan. Every source file
# of a room must stand in a layer, so that a new one is placed.
#
#   cmake -DSOURCE_DIR=... -P layers_test.cmake
cmake_minimum_required(VERSION 3.20)

# Lowest first; each layer a list of names without their extension ("room/"
# for every file of a room not named in another layer), joined with ",".
set(layers
  "common/"
  "update/file_system,update/access_list,update/disk_posix,update/disk_windows,update/text_io"
  "update/journal"
  # The grammar of the files' text, below every rule that reads a line.
  "update/xml_text,update/path_values"
  "update/rules,update/settings_rules,update/script_rules,update/line_pass"
  "update/layout_move,update/layout_rules"
  "update/file_steps,update/step_files,update/file_step,update/leftovers,update/undo,update/scan,update/walk,update/steps,update/step_notes"
  "update/layout_plan"
  # The run's own: the directory's facts and the options, below what the
  # run prints and does.
  "run/project_dirs,run/run_options,run/conventions"
  "run/"
)

# The layer of a source name ("update/rules"), in `out`; -1 when none.
function(layer_of name out)
  set(found -1)
  set(room_found -1)
  string(REGEX MATCH "^[a-z_]+/" room "${name}")
  set(index 0)
  foreach(layer IN LISTS layers)
    string(REPLACE "," ";" entries "${layer}")
    foreach(entry IN LISTS entries)
      if(entry STREQUAL name)
        set(found ${index})
      elseif(entry STREQUAL room)
        set(room_found ${index})
      endif()
    endforeach()
    math(EXPR index "${index} + 1")
  endforeach()
  if(found EQUAL -1)
    set(found ${room_found})
  endif()
  set(${out} ${found} PARENT_SCOPE)
endfunction()

set(faults "")
file(GLOB_RECURSE sources RELATIVE "${SOURCE_DIR}"
     "${SOURCE_DIR}/common/*" "${SOURCE_DIR}/update/*" "${SOURCE_DIR}/run/*")
if(sources STREQUAL "")
  message(FATAL_ERROR "no sources below ${SOURCE_DIR}")
endif()
foreach(source IN LISTS sources)
  if(NOT source MATCHES "\\.(h|cpp|h\\.in)$")
    continue()
  endif()
  string(REGEX REPLACE "\\.(h|cpp|h\\.in)$" "" name "${source}")
  layer_of("${name}" own)
  if(own EQUAL -1)
    string(APPEND faults "  ${source}: in no layer\n")
    continue()
  endif()
  file(STRINGS "${SOURCE_DIR}/${source}" includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
  foreach(line IN LISTS includes)
    string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]+)\".*$" "\\1" included "${line}")
    if(NOT included MATCHES "^(common|update|run)/")
      continue()
    endif()
    string(REGEX REPLACE "\\.(h|cpp)$" "" included_name "${included}")
    layer_of("${included_name}" theirs)
    if(theirs GREATER own)
      string(APPEND faults "  ${source} includes ${included}, which lies above it\n")
    endif()
  endforeach()
endforeach()

if(NOT faults STREQUAL "")
  message(FATAL_ERROR "includes that run up a layer:\n${faults}")
endif()
message(STATUS "every include runs down or across its own layer")
