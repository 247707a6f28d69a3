# Read by cpack once per generator. The Debian package installs under /usr and holds every
# component but the licence file, the Debian documents among them (their component is left out
# of every other package and of `cmake --install`), as one package. The .tar.gz and the .zip hold
# what `cmake --install` installs, as it lays it out.
if(CPACK_GENERATOR STREQUAL "DEB")
  set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
  set(CPACK_DEB_COMPONENT_INSTALL ON)
  set(CPACK_COMPONENTS_GROUPING ALL_COMPONENTS_IN_ONE)
  list(REMOVE_ITEM CPACK_COMPONENTS_ALL licence)
endif()
