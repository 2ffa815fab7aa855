# Run by `cmake --install` around each component's files (see
# install.cmake).  STEP is "before" (before any file of the component is
# copied) or "after" (once they all are).
#   FILES      the component's destination files, relative to the prefix
#              or absolute
#   CHECKSUMS  the record of what installs from this build directory
#              wrote: one "SHA256 PATH" line per file, PATH with DESTDIR
#   DIRS       the list of directories that installs created
#   GENERATE   (before, main component) write the loader and the
#              autoloads into OUT, from the sources in SRC, for LIB_DIR,
#              I_DIR, ISTART_DIR and the layout's RANK
# The environment's MORV_INSTALL_FORCE=1 lets the install replace files
# that it did not write.

function(_morv_absolute var path)
  if(IS_ABSOLUTE "${path}")
    set(${var} "${path}" PARENT_SCOPE)
  else()
    set(${var} "${CMAKE_INSTALL_PREFIX}/${path}" PARENT_SCOPE)
  endif()
endfunction()

# The record, as two lists: paths and their checksums.
set(_paths "")
set(_sums "")
if(EXISTS "${CHECKSUMS}")
  file(STRINGS "${CHECKSUMS}" _lines)
  foreach(_line IN LISTS _lines)
    if(_line MATCHES "^([0-9a-f]+) (.+)$")
      list(APPEND _sums "${CMAKE_MATCH_1}")
      list(APPEND _paths "${CMAKE_MATCH_2}")
    endif()
  endforeach()
endif()

set(_files "")
foreach(_f IN LISTS FILES)
  _morv_absolute(_f "${_f}")
  list(APPEND _files "$ENV{DESTDIR}${_f}")
endforeach()

if(STEP STREQUAL "after")
  foreach(_f IN LISTS _files)
    if(NOT EXISTS "${_f}")
      continue()
    endif()
    file(SHA256 "${_f}" _sum)
    list(FIND _paths "${_f}" _at)
    if(_at LESS 0)
      list(APPEND _paths "${_f}")
      list(APPEND _sums "${_sum}")
    else()
      list(REMOVE_AT _sums ${_at})
      list(INSERT _sums ${_at} "${_sum}")
    endif()
  endforeach()
  set(_text "")
  list(LENGTH _paths _n)
  if(_n GREATER 0)
    math(EXPR _last "${_n} - 1")
    foreach(_at RANGE ${_last})
      list(GET _paths ${_at} _path)
      list(GET _sums ${_at} _sum)
      string(APPEND _text "${_sum} ${_path}\n")
    endforeach()
  endif()
  file(WRITE "${CHECKSUMS}" "${_text}")
  return()
endif()

# Before copying: a file already at a destination is replaced only when
# an install from this build directory wrote it and it is unchanged
# since; any other stops the install before anything is written, unless
# MORV_INSTALL_FORCE=1.
set(_foreign "")
set(_replace "")
foreach(_f IN LISTS _files)
  if(NOT EXISTS "${_f}" AND NOT IS_SYMLINK "${_f}")
    continue()
  endif()
  set(_ours OFF)
  list(FIND _paths "${_f}" _at)
  if(_at GREATER -1 AND NOT IS_SYMLINK "${_f}" AND NOT IS_DIRECTORY "${_f}")
    list(GET _sums ${_at} _was)
    file(SHA256 "${_f}" _sum)
    if(_sum STREQUAL _was)
      set(_ours ON)
    endif()
  endif()
  if(NOT _ours)
    list(APPEND _foreign "${_f}")
  endif()
  list(APPEND _replace "${_f}")
endforeach()
if(_foreign)
  string(REPLACE ";" "\n  " _list "${_foreign}")
  if(NOT "$ENV{MORV_INSTALL_FORCE}" STREQUAL "1")
    message(FATAL_ERROR "morv_fftw3: the install stops: these files were not "
      "written by an install from this build directory (or were changed "
      "since), and are left as they are:\n  ${_list}\n"
      "Move them away, or let the install replace them with "
      "MORV_INSTALL_FORCE=1 (./run install --force).")
  endif()
  message(STATUS "Replacing, as MORV_INSTALL_FORCE=1 asks:\n  ${_list}")
endif()
foreach(_f IN LISTS _foreign)
  if(IS_DIRECTORY "${_f}" AND NOT IS_SYMLINK "${_f}")
    message(FATAL_ERROR "morv_fftw3: ${_f} is a directory: the install does not replace it")
  endif()
endforeach()
# Removed first, so that the copy is made whatever the time stamps say
# (CMake skips a destination whose time matches its source's).
foreach(_f IN LISTS _replace)
  file(REMOVE "${_f}")
  if(EXISTS "${_f}" OR IS_SYMLINK "${_f}")
    message(FATAL_ERROR "morv_fftw3: cannot replace ${_f}")
  endif()
endforeach()

# Note each destination directory (and each parent of it) that does not
# exist yet; directories noted by an earlier install are kept.
set(_created "")
if(EXISTS "${DIRS}")
  file(STRINGS "${DIRS}" _created)
endif()
foreach(_f IN LISTS _files)
  get_filename_component(_d "${_f}" DIRECTORY)
  while(NOT EXISTS "${_d}" AND NOT _d STREQUAL "/" AND NOT _d STREQUAL "")
    list(APPEND _created "${_d}")
    get_filename_component(_d "${_d}" DIRECTORY)
  endwhile()
endforeach()
list(REMOVE_DUPLICATES _created)
string(REPLACE ";" "\n" _text "${_created}")
file(WRITE "${DIRS}" "${_text}\n")

if(NOT GENERATE)
  return()
endif()
_morv_absolute(_lib "${LIB_DIR}")
_morv_absolute(_i "${I_DIR}")

# The loader, told the directories of the installed library and of
# itself (the final ones: DESTDIR is only where the files are staged).
file(READ "${SRC}/morv_fftw3_load.i" _loader)
set(_unset "_morv_fftw3_dirs = [];")
string(FIND "${_loader}" "${_unset}" _at)
if(_at LESS 0)
  message(FATAL_ERROR "${SRC}/morv_fftw3_load.i has no line \"${_unset}\"")
endif()
string(REPLACE "${_unset}" "_morv_fftw3_dirs = [\"${_lib}/\", \"${_i}/\"];"
  _loader "${_loader}")
file(WRITE "${OUT}/morv_fftw3_load.i" "${_loader}")

# The autoloads: every public name that morv_fftw3.i defines, each
# autoload naming the installed file by its full path.
file(STRINGS "${SRC}/morv_fftw3.i" _defs REGEX "^(extern|func|local) morv_[a-z0-9_]+")
set(_names "")
foreach(_line IN LISTS _defs)
  string(REGEX MATCH "morv_[a-z0-9_]+" _name "${_line}")
  list(APPEND _names "${_name}")
endforeach()
list(REMOVE_DUPLICATES _names)
set(_startup "${_i}/morv_fftw3.i")
set(_quoted "")
set(_autoloads "")
set(_group "")
list(LENGTH _names _count)
set(_k 0)
foreach(_name IN LISTS _names)
  math(EXPR _k "${_k} + 1")
  list(APPEND _group "${_name}")
  list(LENGTH _group _n)
  if(_n EQUAL 4 OR _k EQUAL _count)
    string(REPLACE ";" "\", \"" _q "${_group}")
    string(REPLACE ";" ", " _v "${_group}")
    list(APPEND _quoted "\"${_q}\"")
    string(APPEND _autoloads "  autoload, \"${_startup}\", ${_v};\n")
    set(_group "")
  endif()
endforeach()
string(REPLACE ";" ",\n                       " NAMES "${_quoted}")
set(STARTUP "${_startup}")
set(AUTOLOADS "${_autoloads}")
file(READ "${SRC}/cmake/istart.i.in" _istart)
string(CONFIGURE "${_istart}" _istart @ONLY)
file(WRITE "${OUT}/i-start/morv_fftw3_autoload.i" "${_istart}")
