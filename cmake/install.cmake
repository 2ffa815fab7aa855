# Where `cmake --install` puts the package.  Three layouts:
#   site (default)   PREFIX/lib/yorick/{lib,i0,i-start}: the add-on tree that
#                    the interpreter searches for locally built packages
#                    (Debian's Yorick: /usr/local/lib/yorick); the default
#                    prefix is read from the interpreter.
#   user             ~/.yorick/{lib,.,i-start}, for one user, no root needed.
#   interpreter      the interpreter's own directories (Y_HOME/lib,
#                    Y_SITE/i0, Y_SITE/i-start): for a distribution package
#                    only, since those directories belong to Yorick's.
# The directories are worked out again at every configure, so switching
# layout in an existing build directory takes effect; MORV_LIB_DIR,
# MORV_I_DIR and MORV_ISTART_DIR override them one by one.  Destinations
# under the prefix are kept relative to it, so that `cmake --install
# --prefix` and DESTDIR apply.

option(MORV_USER_INSTALL
  "Install under the user's own Yorick directory (~/.yorick)" OFF)
option(MORV_INTERPRETER_DIRS
  "Install into the interpreter's own directories (for a distribution package)" OFF)
set(MORV_LIB_DIR "" CACHE PATH
  "Install directory of the plugin libraries (empty: from the layout)")
set(MORV_I_DIR "" CACHE PATH
  "Install directory of morv_fftw3.i and its loader (empty: from the layout)")
set(MORV_ISTART_DIR "" CACHE PATH
  "Install directory of the autoload file (empty: from the layout)")
if(MORV_USER_INSTALL AND MORV_INTERPRETER_DIRS)
  message(FATAL_ERROR "MORV_USER_INSTALL and MORV_INTERPRETER_DIRS exclude each other: "
    "set one of them to OFF")
endif()

# The add-on tree the interpreter searches (Y_HOMES, set by Debian's
# /etc/yorick/20usrlocal.i): its parent of lib/yorick is the default prefix.
if(CMAKE_INSTALL_PREFIX_INITIALIZED_TO_DEFAULT AND YORICK_ADDON_ROOT
   MATCHES "^(.+)/lib/yorick$")
  set(CMAKE_INSTALL_PREFIX "${CMAKE_MATCH_1}" CACHE PATH "Install prefix" FORCE)
endif()

# Destination DIR for an absolute path P: relative to the prefix when P
# lies under it.
function(_morv_destination var path)
  file(RELATIVE_PATH _rel "${CMAKE_INSTALL_PREFIX}" "${path}")
  if(NOT _rel MATCHES "^\\.\\./" AND NOT IS_ABSOLUTE "${_rel}" AND NOT _rel STREQUAL "")
    set(${var} "${_rel}" PARENT_SCOPE)
  else()
    set(${var} "${path}" PARENT_SCOPE)
  endif()
endfunction()

if(MORV_USER_INSTALL)
  set(MORV_LAYOUT user)
  set(_root "$ENV{HOME}/.yorick")
  set(_lib "${_root}/lib")
  set(_i "${_root}")
  set(_istart "${_root}/i-start")
elseif(MORV_INTERPRETER_DIRS)
  set(MORV_LAYOUT interpreter)
  # Yorick's own directories, links resolved, as a package must name them.
  get_filename_component(_lib "${YORICK_HOME}/lib" REALPATH)
  get_filename_component(_i "${YORICK_SITE}/i0" REALPATH)
  get_filename_component(_istart "${YORICK_SITE}/i-start" REALPATH)
  _morv_destination(_lib "${_lib}")
  _morv_destination(_i "${_i}")
  _morv_destination(_istart "${_istart}")
else()
  set(MORV_LAYOUT site)
  set(_lib "lib/yorick/lib")
  set(_i "lib/yorick/i0")
  set(_istart "lib/yorick/i-start")
  if(NOT YORICK_ADDON_ROOT STREQUAL "${CMAKE_INSTALL_PREFIX}/lib/yorick")
    if(YORICK_ADDON_ROOT)
      set(_searched "it searches ${YORICK_ADDON_ROOT}")
    else()
      set(_searched "it has no add-on tree")
    endif()
    message(STATUS "Note: ${YORICK_EXECUTABLE} does not search ${CMAKE_INSTALL_PREFIX}/lib/yorick "
      "(${_searched}); after the install, start scripts with "
      "include, \"${CMAKE_INSTALL_PREFIX}/lib/yorick/i0/morv_fftw3.i\"")
  endif()
endif()
foreach(_kind LIB I ISTART)
  string(TOLOWER "${_kind}" _k)
  if(MORV_${_kind}_DIR)
    set(MORV_INSTALL_${_kind} "${MORV_${_kind}_DIR}")
  else()
    set(MORV_INSTALL_${_kind} "${_${_k}}")
  endif()
endforeach()
message(STATUS "Install (${MORV_LAYOUT}): library in ${MORV_INSTALL_LIB}, "
  "morv_fftw3.i in ${MORV_INSTALL_I}, autoloads in ${MORV_INSTALL_ISTART}"
  " (relative paths under CMAKE_INSTALL_PREFIX, ${CMAKE_INSTALL_PREFIX})")

# The rank of the copy among copies installed side by side: a per-user
# copy's autoloads win over a site copy's, which win over the package's
# (cmake/istart.i.in, the autoload file, says how).
set(MORV_INSTALL_RANK_user 3)
set(MORV_INSTALL_RANK_site 2)
set(MORV_INSTALL_RANK_interpreter 1)

# The install writes two files of its own: the loader, told where the
# installed library is, and the autoloads of every public name of
# morv_fftw3.i, which name the installed file by its full path so that no
# other copy (a source tree in the current directory) can shadow it.  The
# autoload file is i-start/morv_fftw3_autoload.i: once Yorick has read a
# file named morv_fftw3.i, wherever it lies, an autoload of any file of
# that name does nothing.
# Around each component's files, install_files.cmake runs twice: before
# they are copied, it stops the install on any file at their destinations
# that no install from this build directory wrote (unless
# MORV_INSTALL_FORCE=1) and notes which destination directories are new;
# once they are copied, it records their checksums, so that uninstall
# removes only files that are as the install wrote them.
set(MORV_DIRS_RECORD "${CMAKE_CURRENT_BINARY_DIR}/install_dirs.txt")
set(MORV_CHECKSUMS "${CMAKE_CURRENT_BINARY_DIR}/install_checksums.txt")
set(_made "${CMAKE_CURRENT_BINARY_DIR}/installed")
# install(CODE) running install_files.cmake at STEP for component COMP,
# whose destination files are the remaining arguments.
function(_morv_install_step step comp)
  set(_gen OFF)
  if(step STREQUAL "before" AND comp STREQUAL "main")
    set(_gen ON)
  endif()
  install(CODE "
    set(STEP \"${step}\")
    set(FILES \"${ARGN}\")
    set(CHECKSUMS \"${MORV_CHECKSUMS}\")
    set(DIRS \"${MORV_DIRS_RECORD}\")
    set(GENERATE ${_gen})
    set(SRC \"${PROJECT_SOURCE_DIR}\")
    set(OUT \"${_made}\")
    set(LIB_DIR \"${MORV_INSTALL_LIB}\")
    set(I_DIR \"${MORV_INSTALL_I}\")
    set(ISTART_DIR \"${MORV_INSTALL_ISTART}\")
    set(RANK ${MORV_INSTALL_RANK_${MORV_LAYOUT}})
    include(\"${PROJECT_SOURCE_DIR}/cmake/install_files.cmake\")"
    COMPONENT ${comp})
endfunction()
set(_main_files "${MORV_INSTALL_LIB}/$<TARGET_FILE_NAME:morv_fftw3>"
  "${MORV_INSTALL_I}/morv_fftw3.i" "${MORV_INSTALL_I}/morv_fftw3_load.i"
  "${MORV_INSTALL_ISTART}/morv_fftw3_autoload.i")
set(MORV_INSTALL_MPI_FILES "${MORV_INSTALL_LIB}/morv_fftw3_mpi.so" "${MORV_INSTALL_I}/morv_fftw3_mpi.i")
_morv_install_step(before main ${_main_files})
install(TARGETS morv_fftw3 LIBRARY DESTINATION "${MORV_INSTALL_LIB}" COMPONENT main)
install(FILES morv_fftw3.i "${_made}/morv_fftw3_load.i"
        DESTINATION "${MORV_INSTALL_I}" COMPONENT main)
install(FILES "${_made}/i-start/morv_fftw3_autoload.i"
        DESTINATION "${MORV_INSTALL_ISTART}" COMPONENT main)
_morv_install_step(after main ${_main_files})
# The distributed library's files are copied by src/mpi, after this file:
# its "after" step is added by morv_install_finish, which package.cmake
# calls once every component's rules are in.
if(MORV_BUILD_MPI)
  _morv_install_step(before mpi ${MORV_INSTALL_MPI_FILES})
endif()
function(morv_install_finish)
  if(TARGET morv_fftw3_mpi)
    _morv_install_step(after mpi ${MORV_INSTALL_MPI_FILES})
  endif()
endfunction()

# Uninstall removes what the installs from this build directory wrote and
# is unchanged since, then the directories that installing created, when
# they are empty.
add_custom_target(uninstall
  COMMAND ${CMAKE_COMMAND} -DCHECKSUMS=${MORV_CHECKSUMS}
          -DMANIFEST=${CMAKE_CURRENT_BINARY_DIR}/install_manifest.txt
          -DDIRS=${MORV_DIRS_RECORD} -DBUILD_DIR=${CMAKE_CURRENT_BINARY_DIR}
          -P ${PROJECT_SOURCE_DIR}/cmake/uninstall.cmake
  VERBATIM)
