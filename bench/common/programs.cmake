# The benchmarks' programs that time FFTW without the interpreter, built
# with the package whether or not the tests are, so that ./run bench,
# ./run bench-threads and ./run bench-r2r find them in the build directory.
add_executable(morv_bench_limit ${PROJECT_SOURCE_DIR}/bench/core/limit.cpp)
target_compile_options(morv_bench_limit PRIVATE -Wall -Wextra)
target_link_libraries(morv_bench_limit PRIVATE PkgConfig::FFTW3)
if(MORV_THREADS)
  target_compile_definitions(morv_bench_limit PRIVATE MORV_THREADS=1)
  target_link_libraries(morv_bench_limit PRIVATE ${FFTW3_THREADS_LIBRARY} Threads::Threads)
  # FFTW alone on the package's worker pool, for bench/threads/run.
  add_executable(morv_bench_threads_limit ${PROJECT_SOURCE_DIR}/bench/threads/threads_limit.cpp
                 ${PROJECT_SOURCE_DIR}/src/threads.cpp ${PROJECT_SOURCE_DIR}/src/guard.cpp)
  target_include_directories(morv_bench_threads_limit PRIVATE ${PROJECT_SOURCE_DIR}/src)
  target_compile_definitions(morv_bench_threads_limit PRIVATE MORV_THREADS=1)
  target_compile_options(morv_bench_threads_limit PRIVATE -Wall -Wextra)
  target_link_libraries(morv_bench_threads_limit PRIVATE ${FFTW3_THREADS_LIBRARY}
                        PkgConfig::FFTW3 Threads::Threads)
  set_target_properties(morv_bench_threads_limit PROPERTIES
    RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
endif()
set_target_properties(morv_bench_limit PROPERTIES
  RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
# FFTW's real-to-real plans alone, for bench/r2r/run.
add_executable(morv_bench_r2r_raw ${PROJECT_SOURCE_DIR}/bench/r2r/r2r_raw.cpp)
target_compile_options(morv_bench_r2r_raw PRIVATE -Wall -Wextra)
target_link_libraries(morv_bench_r2r_raw PRIVATE PkgConfig::FFTW3)
if(MORV_THREADS)
  target_compile_definitions(morv_bench_r2r_raw PRIVATE MORV_THREADS=1)
  target_link_libraries(morv_bench_r2r_raw PRIVATE ${FFTW3_THREADS_LIBRARY} Threads::Threads)
endif()
set_target_properties(morv_bench_r2r_raw PROPERTIES
  RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
# FFTW alone on the convolutions of bench/convolution/run.
add_executable(morv_bench_conv_raw ${PROJECT_SOURCE_DIR}/bench/convolution/conv_raw.cpp)
target_compile_options(morv_bench_conv_raw PRIVATE -Wall -Wextra)
target_link_libraries(morv_bench_conv_raw PRIVATE PkgConfig::FFTW3)
set_target_properties(morv_bench_conv_raw PROPERTIES
  RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
