# Every example runs as a test against the library just built; an example
# fails its test by ending with an error.
set(_examples_dir ${PROJECT_SOURCE_DIR}/examples)
set(_examples_launch ${YORICK_EXECUTABLE} -batch ${_examples_dir}/launch.i
    $<TARGET_FILE_DIR:morv_fftw3>)

foreach(_ex demo convolution poisson psf wisdom wisdom_reuse)
  add_test(NAME examples.${_ex}
    COMMAND ${_examples_launch} ${_examples_dir}/${_ex}.i
    WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
  set_tests_properties(examples.${_ex} PROPERTIES TIMEOUT 300)
endforeach()

# The demonstration must leave a PNG picture behind.
set(_demo_png ${_examples_dir}/output/power_spectrum.png)
add_test(NAME examples.demo_png
  COMMAND sh -c "test -s '${_demo_png}' && [ \"$(head -c 8 '${_demo_png}' | od -An -tx1 | tr -d ' \\n')\" = 89504e470d0a1a0a ]")
set_tests_properties(examples.demo PROPERTIES FIXTURES_SETUP examples_demo)
set_tests_properties(examples.demo_png PROPERTIES FIXTURES_REQUIRED examples_demo)

# So must the Poisson solver, with its picture of the solution.
set(_poisson_png ${_examples_dir}/output/poisson.png)
add_test(NAME examples.poisson_png
  COMMAND sh -c "test -s '${_poisson_png}' && [ \"$(head -c 8 '${_poisson_png}' | od -An -tx1 | tr -d ' \\n')\" = 89504e470d0a1a0a ]")
set_tests_properties(examples.poisson PROPERTIES FIXTURES_SETUP examples_poisson)
set_tests_properties(examples.poisson_png PROPERTIES FIXTURES_REQUIRED examples_poisson)

# So must the PSF example, with its pupil phase, PSF and radial profile.
set(_psf_png ${_examples_dir}/output/psf.png)
add_test(NAME examples.psf_png
  COMMAND sh -c "test -s '${_psf_png}' && [ \"$(head -c 8 '${_psf_png}' | od -An -tx1 | tr -d ' \\n')\" = 89504e470d0a1a0a ]")
set_tests_properties(examples.psf PROPERTIES FIXTURES_SETUP examples_psf)
set_tests_properties(examples.psf_png PROPERTIES FIXTURES_REQUIRED examples_psf)

# So must the convolution example, with its original, blurred and
# restored images.
set(_convolution_png ${_examples_dir}/output/convolution.png)
add_test(NAME examples.convolution_png
  COMMAND sh -c "test -s '${_convolution_png}' && [ \"$(head -c 8 '${_convolution_png}' | od -An -tx1 | tr -d ' \\n')\" = 89504e470d0a1a0a ]")
set_tests_properties(examples.convolution PROPERTIES FIXTURES_SETUP examples_convolution)
set_tests_properties(examples.convolution_png PROPERTIES FIXTURES_REQUIRED examples_convolution)

# The second wisdom session loads what the first one saved.
set_tests_properties(examples.wisdom PROPERTIES FIXTURES_SETUP examples_wisdom)
set_tests_properties(examples.wisdom_reuse PROPERTIES FIXTURES_REQUIRED examples_wisdom)

# The examples write beside themselves however they are reached: through
# a ~ path, a relative path from elsewhere, or the launcher.
add_test(NAME examples.paths
  COMMAND sh ${CMAKE_CURRENT_SOURCE_DIR}/check_example_paths.sh ${PROJECT_SOURCE_DIR}
          $<TARGET_FILE_DIR:morv_fftw3> ${YORICK_EXECUTABLE})
set_tests_properties(examples.paths PROPERTIES TIMEOUT 300)
