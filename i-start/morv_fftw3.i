autoload, "morv_fftw3.i", morv_new, morv_version, morv_threads;
autoload, "morv_fftw3.i", morv_implementation, morv_best_dim, morv_indgen;
autoload, "morv_fftw3.i", morv_export_wisdom, morv_import_wisdom;
autoload, "morv_fftw3.i", morv_forget_wisdom, morv_fft, morv_fft_reset;
autoload, "morv_fftw3.i", morv_fftw3;
