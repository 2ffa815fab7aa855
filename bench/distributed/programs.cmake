# The program that times FFTW's MPI library alone on the plans of the
# distributed operator, for bench/distributed/side; built with morv_fftw3_mpi.
set(MPI_CXX_SKIP_MPICXX ON)
find_package(MPI REQUIRED COMPONENTS CXX)
find_library(FFTW3_MPI_LIBRARY fftw3_mpi REQUIRED)
find_path(FFTW3_MPI_INCLUDE_DIR fftw3-mpi.h REQUIRED)
add_executable(morv_bench_mpi_raw ${PROJECT_SOURCE_DIR}/bench/distributed/mpi_raw.cpp)
target_include_directories(morv_bench_mpi_raw PRIVATE ${FFTW3_MPI_INCLUDE_DIR})
target_link_libraries(morv_bench_mpi_raw PRIVATE
  ${FFTW3_MPI_LIBRARY} ${FFTW3_THREADS_LIBRARY} PkgConfig::FFTW3 MPI::MPI_CXX)
set_target_properties(morv_bench_mpi_raw PROPERTIES
  RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
