# Kdenlive's list of effect categories with Auto Color's effects in the
# colour category: read SYSTEM_CATEGORIES (Kdenlive's own list), add each
# of EFFECTS to the group "Color and Image correction" where it is not
# already, and write the list to CATEGORIES.  Without Kdenlive's list there
# is nothing to extend: Kdenlive, when installed later, lists the effects
# under "Misc".  Run at install time (make install), or as
#   cmake -DSYSTEM_CATEGORIES=... -DCATEGORIES=... -DEFFECTS=a;b -P categories.cmake
cmake_minimum_required(VERSION 3.25)

if(NOT EXISTS "${SYSTEM_CATEGORIES}")
  message(STATUS "No Kdenlive category list at ${SYSTEM_CATEGORIES}: Kdenlive will list Auto Color under Misc")
  return()
endif()
file(READ "${SYSTEM_CATEGORIES}" list)
string(REGEX MATCH "<group list=\"([^\"]*)\">[ \t\r\n]*<text>Color and Image correction</text>"
  group "${list}")
if(NOT group)
  message(WARNING "${SYSTEM_CATEGORIES} has no group \"Color and Image correction\": left as it is")
  return()
endif()
set(effects "${CMAKE_MATCH_1}")
string(REPLACE "," ";" present "${effects}")
foreach(effect ${EFFECTS})
  if(NOT effect IN_LIST present)
    string(APPEND effects ",${effect}")
  endif()
endforeach()
string(REPLACE "<group list=\"${CMAKE_MATCH_1}\">" "<group list=\"${effects}\">" extended "${group}")
string(REPLACE "${group}" "${extended}" list "${list}")
string(REPLACE "<data " "<!-- Kdenlive's categories from ${SYSTEM_CATEGORIES}, with Auto Color's effects (make install of Auto Color); remove this file to go back to Kdenlive's own. -->\n<data " list "${list}")
message(STATUS "Installing: ${CATEGORIES}")
file(WRITE "${CATEGORIES}" "${list}")
