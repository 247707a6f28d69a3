# Read by cpack once per generator: the Debian package installs under /usr, the .tar.gz keeps
# the installed layout at its root.
if(CPACK_GENERATOR STREQUAL "DEB")
  set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
endif()
