# Every example runs as a test against the library just built; an example
# fails its test by ending with an error.
set(_examples_dir ${PROJECT_SOURCE_DIR}/examples)
set(_examples_launch ${YORICK_EXECUTABLE} -batch ${_examples_dir}/launch.i
    $<TARGET_FILE_DIR:morv_fftw3>)

foreach(_ex demo convolution poisson psf periodogram zoom_psf wisdom wisdom_reuse)
  add_test(NAME examples.${_ex}
    COMMAND ${_examples_launch} ${_examples_dir}/${_ex}.i
    WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
  set_tests_properties(examples.${_ex} PROPERTIES TIMEOUT 300)
endforeach()

# The examples that draw must leave a PNG picture behind: example:picture.
foreach(_pair demo:power_spectrum poisson:poisson psf:psf convolution:convolution periodogram:periodogram zoom_psf:zoom_psf)
  string(REPLACE ":" ";" _pair ${_pair})
  list(GET _pair 0 _ex)
  list(GET _pair 1 _pic)
  set(_png ${_examples_dir}/output/${_pic}.png)
  add_test(NAME examples.${_ex}_png
    COMMAND sh -c "test -s '${_png}' && [ \"$(head -c 8 '${_png}' | od -An -tx1 | tr -d ' \\n')\" = 89504e470d0a1a0a ]")
  set_tests_properties(examples.${_ex} PROPERTIES FIXTURES_SETUP examples_${_ex})
  set_tests_properties(examples.${_ex}_png PROPERTIES FIXTURES_REQUIRED examples_${_ex})
endforeach()

# The second wisdom session loads what the first one saved.
set_tests_properties(examples.wisdom PROPERTIES FIXTURES_SETUP examples_wisdom)
set_tests_properties(examples.wisdom_reuse PROPERTIES FIXTURES_REQUIRED examples_wisdom)

# The examples write beside themselves however they are reached: through
# a ~ path, a relative path from elsewhere, or the launcher.
add_test(NAME examples.paths
  COMMAND sh ${CMAKE_CURRENT_SOURCE_DIR}/check_example_paths.sh ${PROJECT_SOURCE_DIR}
          $<TARGET_FILE_DIR:morv_fftw3> ${YORICK_EXECUTABLE})
set_tests_properties(examples.paths PROPERTIES TIMEOUT 300)
