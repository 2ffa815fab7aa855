# Debian packages, made by `cpack -G DEB` in a build directory configured
# with MORV_INTERPRETER_DIRS=ON and CMAKE_INSTALL_PREFIX=/usr (./run
# package does both):
#   yorick-morv-fftw3          the package (component main)
#   yorick-morv-fftw3-mpi      the distributed library for mpy (component
#                              mpi, when MORV_BUILD_MPI is on)
# Earlier releases had a threaded variant, yorick-morv-fftw3-threads and
# yorick-morv-fftw3-threads-mpi, which these replace: every build now
# has FFTW's threads.  Dependencies on shared libraries come from
# dpkg-shlibdeps (dpkg-dev); the interpreters are named here.

# The install's last step, after the rules of every component (those of
# src/mpi included): it records the checksums of the distributed
# library's files once they are copied.
morv_install_finish()

set(_name yorick-morv-fftw3)
set(_other yorick-morv-fftw3-threads)

set(CPACK_PACKAGE_NAME "${_name}")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_VENDOR "morv_fftw3")
# The maintainer field names whoever builds the package, from Debian's
# DEBFULLNAME and DEBEMAIL when they are set.
set(_who "morv_fftw3 packager")
set(_mail "packager@morv-fftw3.invalid")
if(DEFINED ENV{DEBFULLNAME} AND NOT "$ENV{DEBFULLNAME}" STREQUAL "")
  set(_who "$ENV{DEBFULLNAME}")
endif()
if(DEFINED ENV{DEBEMAIL} AND NOT "$ENV{DEBEMAIL}" STREQUAL "")
  set(_mail "$ENV{DEBEMAIL}")
endif()
set(MORV_PACKAGER "${_who} <${_mail}>" CACHE STRING
  "Maintainer field of the Debian packages (default from DEBFULLNAME and DEBEMAIL)")
set(CPACK_PACKAGE_CONTACT "${MORV_PACKAGER}")
set(CPACK_RESOURCE_FILE_LICENSE "${PROJECT_SOURCE_DIR}/LICENSE")
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_FILE_NAME "${_name}_${PROJECT_VERSION}")

set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_GROUPING IGNORE)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION science)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS OFF)
# No Homepage field: the package names no home page of its own.
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)

set(CPACK_DEBIAN_MAIN_PACKAGE_NAME "${_name}")
set(CPACK_DEBIAN_MAIN_PACKAGE_DEPENDS "yorick (>= 2.2)")
# morv_zoom loads OpenBLAS at run time for its matrix products (plain
# loops without it), so dpkg-shlibdeps cannot see it.
set(CPACK_DEBIAN_MAIN_PACKAGE_RECOMMENDS "libopenblas0")
set(CPACK_DEBIAN_MAIN_PACKAGE_CONFLICTS "${_other}")
set(CPACK_DEBIAN_MAIN_PACKAGE_REPLACES "${_other}")
# Each description's first line is the package's synopsis.
set(CPACK_DEBIAN_MAIN_DESCRIPTION
  "Fast multi-dimensional Fourier transforms for Yorick, by FFTW3
morv_fftw3 is a plugin for the Yorick interpreter that computes
multi-dimensional discrete Fourier transforms with FFTW3 in double
precision: complex, real-to-complex and real-to-real transforms through
operators that keep their plans, convolution with a kept kernel
spectrum, centred transforms and FFTW wisdom handling.")
set(_components main)
if(MORV_BUILD_MPI)
  set(CPACK_DEBIAN_MPI_PACKAGE_NAME "${_name}-mpi")
  set(CPACK_DEBIAN_MPI_PACKAGE_DEPENDS
    "${_name} (= ${PROJECT_VERSION}), yorick-mpy-openmpi")
  set(CPACK_DEBIAN_MPI_PACKAGE_CONFLICTS "${_other}-mpi")
  set(CPACK_DEBIAN_MPI_PACKAGE_REPLACES "${_other}-mpi")
  set(CPACK_DEBIAN_MPI_DESCRIPTION
    "Distributed Fourier transforms for Yorick's MPI interpreter, by FFTW3
The distributed library of morv_fftw3 for mpy: transforms of arrays split
in slabs over the ranks, in place or transposed, computed by FFTW's MPI
library.")
  list(APPEND _components mpi)
endif()
set(CPACK_COMPONENTS_ALL ${_components})

# Debian's copyright and changelog files, in each package's doc directory.
foreach(_c IN LISTS _components)
  set(_pkg "${_name}")
  if(_c STREQUAL "mpi")
    set(_pkg "${_name}-mpi")
  endif()
  set(_doc "${CMAKE_CURRENT_BINARY_DIR}/debian-doc/${_c}")
  set(PACKAGE "${_pkg}")
  configure_file("${PROJECT_SOURCE_DIR}/cmake/debian/copyright"
                 "${_doc}/copyright" COPYONLY)
  configure_file("${PROJECT_SOURCE_DIR}/cmake/debian/changelog.in"
                 "${_doc}/changelog" @ONLY)
  install(CODE "execute_process(COMMAND gzip -9nc \"${_doc}/changelog\"
                                OUTPUT_FILE \"${_doc}/changelog.gz\" RESULT_VARIABLE _rc)
                if(_rc)
                  message(FATAL_ERROR \"gzip failed on ${_doc}/changelog\")
                endif()"
          COMPONENT ${_c} EXCLUDE_FROM_ALL)
  install(FILES "${_doc}/copyright" "${_doc}/changelog.gz"
          DESTINATION share/doc/${_pkg} COMPONENT ${_c} EXCLUDE_FROM_ALL)
endforeach()

# The documentation, in the main package's doc directory as in the
# source tree (README.md, docs/, the benchmark reports, examples/), uncompressed so that its
# relative links resolve and the examples can be copied and run.  The
# -mpi package depends on the main one at the same version, so it ships
# only a README.Debian that points at the distributed parts.
set(_docdir share/doc/${_name})
install(FILES README.md CHANGELOG.md DESTINATION ${_docdir} COMPONENT main EXCLUDE_FROM_ALL)
file(GLOB _docs "${PROJECT_SOURCE_DIR}/docs/*.md" "${PROJECT_SOURCE_DIR}/docs/*.png")
install(FILES ${_docs} DESTINATION ${_docdir}/docs COMPONENT main EXCLUDE_FROM_ALL)
# The measured reports that the pages link, each in its bench/ directory.
install(FILES bench/README.md DESTINATION ${_docdir}/bench COMPONENT main EXCLUDE_FROM_ALL)
file(GLOB _reports RELATIVE "${PROJECT_SOURCE_DIR}/bench" "${PROJECT_SOURCE_DIR}/bench/*/REPORT.md")
foreach(_r IN LISTS _reports)
  get_filename_component(_d "${_r}" DIRECTORY)
  install(FILES bench/${_r} DESTINATION ${_docdir}/bench/${_d} COMPONENT main EXCLUDE_FROM_ALL)
endforeach()
# launch.i only runs an example against a source tree's build: not shipped.
file(GLOB _examples "${PROJECT_SOURCE_DIR}/examples/*.i")
list(FILTER _examples EXCLUDE REGEX "/launch\\.i$")
install(FILES ${_examples} DESTINATION ${_docdir}/examples COMPONENT main EXCLUDE_FROM_ALL)
if(MORV_BUILD_MPI)
  install(FILES "${PROJECT_SOURCE_DIR}/cmake/debian/README.Debian.mpi"
          DESTINATION share/doc/${_name}-mpi RENAME README.Debian
          COMPONENT mpi EXCLUDE_FROM_ALL)
endif()

include(CPack)
