# The benchmarks' programs that time FFTW without the interpreter, built
# with the package whether or not the tests are, so that ./run bench and
# the topics' runners find them in the build directory.  Each links FFTW
# and its threads library through morv_base.
add_executable(morv_bench_limit ${PROJECT_SOURCE_DIR}/bench/core/limit.cpp)
target_link_libraries(morv_bench_limit PRIVATE morv_base)
# FFTW alone on the package's worker pool, for bench/threads/run.
add_executable(morv_bench_threads_limit ${PROJECT_SOURCE_DIR}/bench/threads/threads_limit.cpp)
target_link_libraries(morv_bench_threads_limit PRIVATE morv_base)
# FFTW's real-to-real plans alone, for bench/r2r/run.
add_executable(morv_bench_r2r_raw ${PROJECT_SOURCE_DIR}/bench/r2r/r2r_raw.cpp)
target_link_libraries(morv_bench_r2r_raw PRIVATE morv_base)
# FFTW alone on the convolutions of bench/convolution/run.
add_executable(morv_bench_conv_raw ${PROJECT_SOURCE_DIR}/bench/convolution/conv_raw.cpp)
target_link_libraries(morv_bench_conv_raw PRIVATE morv_base)
set_target_properties(morv_bench_limit morv_bench_threads_limit morv_bench_r2r_raw
                      morv_bench_conv_raw PROPERTIES
  RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
# FFTW alone on the package's own plans, from its wisdom, for bench/speed/run.
add_executable(morv_bench_speed_raw ${PROJECT_SOURCE_DIR}/bench/speed/speed_raw.cpp)
target_link_libraries(morv_bench_speed_raw PRIVATE morv_base)
set_target_properties(morv_bench_speed_raw PROPERTIES
  RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
