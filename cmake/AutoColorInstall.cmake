# What `make install` puts where, in one place: the module once, in
# LIBDIR/autocolor/, and every host told how to find it there
# (hostkit/module_search.h): the path from the folder the host is installed
# in to the module, which holds however the prefix is moved or staged
# (DESTDIR), and the module's full installed path, for a host copied
# elsewhere alone.
include(GNUInstallDirs)
set(AUTOCOLOR_MODULE_INSTALL_DIR ${CMAKE_INSTALL_LIBDIR}/autocolor)
set(AUTOCOLOR_MODULE_INSTALL_NAME libautocolor.so)

# Gives `target` (the library or program that looks for the module) the
# module's path relative to `host_dir`, where the host is installed
# (relative to the prefix, or absolute), as AUTOCOLOR_MODULE_FROM_HOST.
function(autocolor_finds_module target host_dir)
  if(IS_ABSOLUTE "${host_dir}")
    set(from "${host_dir}")
  else()
    set(from "${CMAKE_INSTALL_PREFIX}/${host_dir}")
  endif()
  file(RELATIVE_PATH relative "${from}"
    "${CMAKE_INSTALL_PREFIX}/${AUTOCOLOR_MODULE_INSTALL_DIR}/${AUTOCOLOR_MODULE_INSTALL_NAME}")
  target_compile_definitions(${target} PRIVATE AUTOCOLOR_MODULE_FROM_HOST="${relative}")
endfunction()
