cmake_minimum_required(VERSION 3.25)

# Makes the build tree's MLT folders (see CMakeLists.txt): run as
#   cmake -DTREE=... -DSYSTEM_MODULES=... -DSYSTEM_DATA=... -DEFFECT_MODULE=...
#         -DDESCRIPTIONS=a.yml;b.yml -P mlt_tree.cmake
# The system's entries that this build provides itself (an installed copy
# of this module and its data) are not linked.

# Links every entry of `from` into `to`, but `skip`.
function(link_entries from to skip)
  file(GLOB entries RELATIVE ${from} ${from}/*)
  foreach(entry ${entries})
    if(NOT entry IN_LIST skip)
      file(CREATE_LINK ${from}/${entry} ${to}/${entry} SYMBOLIC)
    endif()
  endforeach()
endfunction()

file(MAKE_DIRECTORY ${TREE}/modules/autocolor ${TREE}/data/autocolor)
link_entries(${SYSTEM_MODULES} ${TREE}/modules "libmltautocolor.so;autocolor")
file(CREATE_LINK ${EFFECT_MODULE} ${TREE}/modules/autocolor/libautocolor.so SYMBOLIC)
link_entries(${SYSTEM_DATA} ${TREE}/data "autocolor")
foreach(description ${DESCRIPTIONS})
  get_filename_component(name ${description} NAME)
  file(CREATE_LINK ${description} ${TREE}/data/autocolor/${name} SYMBOLIC)
endforeach()
