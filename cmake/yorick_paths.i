/* Prints the interpreter's directories, one per line, for CMake: its own
   (Y_HOME, Y_SITE) and the add-on tree it searches for locally built
   packages (the first of Y_HOMES that is neither, as Debian's
   /etc/yorick/20usrlocal.i adds /usr/local/lib/yorick), if any. */
write, format="Y_HOME=%s\n", Y_HOME;
write, format="Y_SITE=%s\n", Y_SITE;
addon = "";
for (i = 1; i <= numberof(Y_HOMES); ++i) {
  h = Y_HOMES(i);
  if (h != Y_HOME && h != Y_SITE && strpart(h, 1:1) == "/") {
    addon = h;
    break;
  }
}
write, format="Y_ADDON=%s\n", addon;
quit;
