# How Volumar is installed on POSIX systems, and its Debian package (scripts/package runs CPack):
# the program in bin/, its shipped files in share/volumar/, the man page gzipped where man looks,
# the shell completions where bash-completion and zsh look, and the documents in share/doc/volumar/.
if(WIN32)
  # A Windows program finds its files in its own folder (scripts/build-windows zips them).
  install(FILES ${SHIPPED_FILES} README.md DESTINATION bin)
  return()
endif()

set(PACKAGE_FILES ${CMAKE_BINARY_DIR}/packaging)
set(PACKAGE_CONTACT "Harbinvale <${SupportMailAddress}>")
# The date of the changelog entry: SOURCE_DATE_EPOCH when it is set (scripts/package sets it to
# the last commit's), so that the same sources make the same package.
string(TIMESTAMP PACKAGE_DATE "%a, %d %b %Y %H:%M:%S +0000" UTC)
configure_file(packaging/copyright.in ${PACKAGE_FILES}/copyright @ONLY)
configure_file(packaging/changelog.in ${PACKAGE_FILES}/changelog @ONLY)

# gzip -n leaves out the name and time of the file, so the package does not change with them.
set(GZIPPED ${PACKAGE_FILES}/volumar.1.gz ${PACKAGE_FILES}/changelog.gz)
add_custom_command(OUTPUT ${PACKAGE_FILES}/volumar.1.gz
  COMMAND ${CMAKE_COMMAND} -E copy ${MAN_PAGE} ${PACKAGE_FILES}/volumar.1
  COMMAND gzip -9nf ${PACKAGE_FILES}/volumar.1
  DEPENDS ${MAN_PAGE})
add_custom_command(OUTPUT ${PACKAGE_FILES}/changelog.gz
  COMMAND gzip -9nkf ${PACKAGE_FILES}/changelog
  DEPENDS ${PACKAGE_FILES}/changelog)
add_custom_target(volumar_gzipped ALL DEPENDS ${GZIPPED})

install(FILES ${SHIPPED_FILES} DESTINATION share/volumar)
install(FILES ${PACKAGE_FILES}/volumar.1.gz DESTINATION share/man/man1)
install(FILES completions/volumar.bash DESTINATION share/bash-completion/completions
  RENAME volumar)
install(FILES completions/_volumar DESTINATION share/zsh/vendor-completions)
install(FILES README.md ${PACKAGE_FILES}/copyright ${PACKAGE_FILES}/changelog.gz
  DESTINATION share/doc/volumar)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME volumar)
set(CPACK_PACKAGE_VENDOR Harbinvale)
set(CPACK_PACKAGE_CONTACT ${PACKAGE_CONTACT})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_VOLUMAR_STRIP ${CMAKE_STRIP})
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/strip_package.cmake)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE ${ProductPageAddress})
# The libraries the program links, with the versions it needs, as dpkg-shlibdeps finds them.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
# The synopsis; the description below it is the extended one.
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
  "show where the space of a folder tree goes, and how much of it is wasted")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "Volumar measures how much disk space a folder tree uses and reports it: an
indented tree with figure columns (own size, size with subfolders, files,
waste in partly used clusters), browsable screen by screen on a terminal; a
tab or comma (CSV) report for spreadsheets; an HTML page; or one
self-contained page to look at, with a browsable tree and a treemap. It reads
folders with several threads, stays on one file system, and writes and reads
JSON dumps in the format of ncdu.")
include(CPack)
