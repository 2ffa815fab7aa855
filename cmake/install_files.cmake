# Run by `cmake --install` before any file is copied (see install.cmake).
# SRC: source directory; OUT: where to write the generated files;
# LIB_DIR, I_DIR, ISTART_DIR: destinations, relative to the prefix or
# absolute; RECORD: the list of directories that installs created.

set(_dirs "")
foreach(_v LIB_DIR I_DIR ISTART_DIR)
  if(IS_ABSOLUTE "${${_v}}")
    set(_${_v} "${${_v}}")
  else()
    set(_${_v} "${CMAKE_INSTALL_PREFIX}/${${_v}}")
  endif()
  list(APPEND _dirs "${_${_v}}")
endforeach()

# Note each destination directory (and each parent of it) that does not
# exist yet; directories noted by an earlier install are kept.
set(_created "")
if(EXISTS "${RECORD}")
  file(STRINGS "${RECORD}" _created)
endif()
foreach(_d IN LISTS _dirs)
  set(_d "$ENV{DESTDIR}${_d}")
  while(NOT EXISTS "${_d}" AND NOT _d STREQUAL "/" AND NOT _d STREQUAL "")
    list(APPEND _created "${_d}")
    get_filename_component(_d "${_d}" DIRECTORY)
  endwhile()
endforeach()
list(REMOVE_DUPLICATES _created)
string(REPLACE ";" "\n" _text "${_created}")
file(WRITE "${RECORD}" "${_text}\n")
# CMake's manifest names the files without DESTDIR: uninstall reads the
# DESTDIR of the install from here, so that it removes the staged files
# and never those of a real install at the same paths.
file(WRITE "${RECORD}.destdir" "$ENV{DESTDIR}")

# The loader, told the directory of the installed libraries (the final
# one: DESTDIR is only where the files are staged).
file(READ "${SRC}/morv_fftw3_load.i" _loader)
set(_unset "_morv_fftw3_libdir = [];")
string(FIND "${_loader}" "${_unset}" _at)
if(_at LESS 0)
  message(FATAL_ERROR "${SRC}/morv_fftw3_load.i has no line \"${_unset}\"")
endif()
string(REPLACE "${_unset}" "_morv_fftw3_libdir = \"${_LIB_DIR}/\";" _loader "${_loader}")
file(WRITE "${OUT}/morv_fftw3_load.i" "${_loader}")

# The autoloads: every public name that morv_fftw3.i defines.
file(STRINGS "${SRC}/morv_fftw3.i" _defs REGEX "^(extern|func|local) morv_[a-z0-9_]+")
set(_names "")
foreach(_line IN LISTS _defs)
  string(REGEX MATCH "morv_[a-z0-9_]+" _name "${_line}")
  list(APPEND _names "${_name}")
endforeach()
list(REMOVE_DUPLICATES _names)
set(_text "/* Autoloads of the morv_fftw3 package, written by its install. */\n")
set(_group "")
foreach(_name IN LISTS _names)
  list(APPEND _group "${_name}")
  list(LENGTH _group _n)
  if(_n EQUAL 4)
    string(REPLACE ";" ", " _group "${_group}")
    string(APPEND _text "autoload, \"${_I_DIR}/morv_fftw3.i\", ${_group};\n")
    set(_group "")
  endif()
endforeach()
if(_group)
  string(REPLACE ";" ", " _group "${_group}")
  string(APPEND _text "autoload, \"${_I_DIR}/morv_fftw3.i\", ${_group};\n")
endif()
file(WRITE "${OUT}/i-start/morv_fftw3.i" "${_text}")
