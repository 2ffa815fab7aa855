# Run at install time, before any file is copied: notes in RECORD each
# destination directory in DIRS (and each parent of it) that does not
# exist yet, so that uninstall can remove the directories that the
# install created once they are empty.  Directories noted by an earlier
# install are kept in the list.
set(_created "")
if(EXISTS "${RECORD}")
  file(STRINGS "${RECORD}" _created)
endif()
foreach(_d IN LISTS DIRS)
  set(_d "$ENV{DESTDIR}${_d}")
  while(NOT EXISTS "${_d}" AND NOT _d STREQUAL "/" AND NOT _d STREQUAL "")
    list(APPEND _created "${_d}")
    get_filename_component(_d "${_d}" DIRECTORY)
  endwhile()
endforeach()
list(REMOVE_DUPLICATES _created)
string(REPLACE ";" "\n" _text "${_created}")
file(WRITE "${RECORD}" "${_text}\n")
