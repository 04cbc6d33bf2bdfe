# Checks which rooms of the source tree each room includes from: the engine includes only
# itself; the preview and authoring sit on the engine and never include each other; the tools
# and the player sit on top. A quoted include is resolved the way the build resolves it (the
# including file's own directory, then the rooms' include directories); an include of another
# room's header that the room may not use fails the check with every such line listed.
#
#   cmake -DSOURCE_DIR=<tree> -P check_rooms.cmake
cmake_minimum_required(VERSION 3.16)

set(rooms engine preview authoring tools/common tools/qxpack tools/qxrender player)
set(allowed_engine engine)
set(allowed_preview engine preview)
set(allowed_authoring engine authoring)
set(allowed_tools/common engine tools/common)
set(allowed_tools/qxpack engine authoring tools/common tools/qxpack)
set(allowed_tools/qxrender engine authoring tools/common tools/qxrender)
set(allowed_player engine preview authoring player)

# Which room owns each header name.
foreach(room ${rooms})
  file(GLOB_RECURSE headers RELATIVE ${SOURCE_DIR}/src/${room} ${SOURCE_DIR}/src/${room}/*.h)
  foreach(header ${headers})
    set(owner_${header} ${room})
  endforeach()
endforeach()

set(faults "")
foreach(room ${rooms})
  file(GLOB_RECURSE sources ${SOURCE_DIR}/src/${room}/*.cpp ${SOURCE_DIR}/src/${room}/*.h)
  foreach(source ${sources})
    file(STRINGS ${source} lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
    foreach(line ${lines})
      string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]+)\".*" "\\1" name "${line}")
      get_filename_component(dir ${source} DIRECTORY)
      if(EXISTS ${dir}/${name})
        file(RELATIVE_PATH relative ${SOURCE_DIR}/src ${dir}/${name})
        string(REGEX REPLACE "/[^/]+$" "" owner "${relative}")
        # Headers in a room's subdirectory (engine/assets) belong to the room.
        foreach(candidate ${rooms})
          if(relative MATCHES "^${candidate}/")
            set(owner ${candidate})
          endif()
        endforeach()
      elseif(DEFINED owner_${name})
        set(owner ${owner_${name}})
      else()
        set(owner "")   # not one of ours (a system or generated header)
      endif()
      if(owner AND NOT owner IN_LIST allowed_${room})
        file(RELATIVE_PATH shown ${SOURCE_DIR} ${source})
        string(APPEND faults "  ${shown}: includes \"${name}\" of src/${owner}\n")
      endif()
    endforeach()
  endforeach()
endforeach()

if(faults)
  message(FATAL_ERROR "includes across rooms that may not meet:\n${faults}")
endif()
message(STATUS "every room includes only the rooms it sits on")
