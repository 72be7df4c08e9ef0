# Renders the fixed clips of render_frames.cpp with the Linux and the Windows
# module and requires every output file to be equal byte for byte.
#
# cmake -DWINDOWS_EMULATOR=<command, words separated by |> -DWINDOWS_PROGRAM=<exe>
#       -DWINDOWS_MODULE=<dll> -DLINUX_PROGRAM=<program> -DLINUX_MODULE=<so> -DOUT=<dir>
#       -P compare_frames.cmake
foreach(var WINDOWS_EMULATOR WINDOWS_PROGRAM WINDOWS_MODULE LINUX_PROGRAM LINUX_MODULE OUT)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "compare_frames: ${var} is not set")
  endif()
endforeach()
foreach(file ${LINUX_PROGRAM} ${LINUX_MODULE})
  if(NOT EXISTS ${file})
    message(FATAL_ERROR "compare_frames: ${file} is missing: build the Linux module and "
                        "render_frames first (scripts/run-windows-tests does)")
  endif()
endforeach()

file(REMOVE_RECURSE ${OUT})
file(MAKE_DIRECTORY ${OUT}/linux ${OUT}/windows)

execute_process(COMMAND ${LINUX_PROGRAM} ${LINUX_MODULE} ${OUT}/linux RESULT_VARIABLE linux_rc)
string(REPLACE "|" ";" emulator "${WINDOWS_EMULATOR}")
execute_process(COMMAND ${emulator} ${WINDOWS_PROGRAM} ${WINDOWS_MODULE} ${OUT}/windows
                RESULT_VARIABLE windows_rc)
if(NOT linux_rc EQUAL 0 OR NOT windows_rc EQUAL 0)
  message(FATAL_ERROR "compare_frames: rendering failed (Linux: ${linux_rc}, Windows: ${windows_rc})")
endif()

file(GLOB linux_files RELATIVE ${OUT}/linux ${OUT}/linux/*.raw)
file(GLOB windows_files RELATIVE ${OUT}/windows ${OUT}/windows/*.raw)
list(LENGTH linux_files count)
if(count EQUAL 0 OR NOT linux_files STREQUAL windows_files)
  message(FATAL_ERROR "compare_frames: the two sides wrote different clips:\n"
                      "  Linux:   ${linux_files}\n  Windows: ${windows_files}")
endif()
set(differing "")
foreach(name ${linux_files})
  execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${OUT}/linux/${name}
                          ${OUT}/windows/${name} RESULT_VARIABLE same)
  if(NOT same EQUAL 0)
    list(APPEND differing ${name})
  endif()
endforeach()
if(differing)
  message(FATAL_ERROR "compare_frames: Linux and Windows outputs differ in: ${differing}")
endif()
message(STATUS "compare_frames: ${count} clips identical on Linux and Windows")
