# Run by CPack after it made the Debian packages (CPACK_POST_BUILD_SCRIPTS,
# with CPACK_PACKAGE_FILES naming them). CPack gives a package that holds a
# shared library in /usr/lib a postinst and a postrm that call ldconfig; dpkg's
# ldconfig trigger does that for libek3 (cmake/debian/triggers), and a
# package with a postrm is kept in dpkg's "rc" state after `dpkg -r` until it
# is purged. The packages ship no maintainer scripts of their own, so every
# package that has one is rebuilt without it, its contents unchanged.
foreach(deb IN LISTS CPACK_PACKAGE_FILES)
  if(NOT deb MATCHES "\\.deb$")
    continue()
  endif()
  set(tree ${CPACK_TOPLEVEL_DIRECTORY}/without-scripts)
  file(REMOVE_RECURSE ${tree})
  execute_process(COMMAND dpkg-deb -R ${deb} ${tree} COMMAND_ERROR_IS_FATAL ANY)
  set(scripts "")
  foreach(script IN ITEMS preinst postinst prerm postrm)
    if(EXISTS ${tree}/DEBIAN/${script})
      list(APPEND scripts ${tree}/DEBIAN/${script})
    endif()
  endforeach()
  if(scripts)
    file(REMOVE ${scripts})
    execute_process(COMMAND dpkg-deb --root-owner-group -Zgzip -b ${tree} ${deb}
                    OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
  endif()
  file(REMOVE_RECURSE ${tree})
endforeach()
