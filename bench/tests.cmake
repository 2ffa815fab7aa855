# Benchmarks: the FFTW-only limit program, and short runs of the whole
# benchmark that check that it completes and writes its report under the
# build directory, not into the source tree (no timing is judged).
add_executable(morv_bench_limit ${PROJECT_SOURCE_DIR}/bench/limit.cpp)
target_compile_options(morv_bench_limit PRIVATE -Wall -Wextra)
target_link_libraries(morv_bench_limit PRIVATE PkgConfig::FFTW3)
if(MORV_THREADS)
  target_compile_definitions(morv_bench_limit PRIVATE MORV_THREADS=1)
  target_link_libraries(morv_bench_limit PRIVATE ${FFTW3_THREADS_LIBRARY} Threads::Threads)
  # FFTW alone on the package's worker pool, for bench/run-threads.
  add_executable(morv_bench_threads_limit ${PROJECT_SOURCE_DIR}/bench/threads_limit.cpp
                 ${PROJECT_SOURCE_DIR}/src/threads.cpp)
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

add_test(NAME bench.quick
  COMMAND sh ${PROJECT_SOURCE_DIR}/bench/check_run.sh ${CMAKE_BINARY_DIR})
set_tests_properties(bench.quick PROPERTIES TIMEOUT 300)
