/* Prints the interpreter's directories, one per line, for CMake. */
write, format="Y_HOME=%s\n", Y_HOME;
write, format="Y_SITE=%s\n", Y_SITE;
quit;
