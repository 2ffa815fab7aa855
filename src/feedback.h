/*
 * feedback.h --
 *
 * A line on the terminal while a planning takes long: what is planned,
 * once it has run for two seconds, and how long it took when it ends.
 */

#ifndef MORV_FEEDBACK_H
#define MORV_FEEDBACK_H

namespace morv {

/* Levels: 0 silent, 1 a line after two seconds, 2 a line for every
   planning; -1 asks for 1 in an interactive session, 0 in batch mode. */
int feedback_level(int asked);

/* One planning's note.  feedback_begin writes WHAT at once (level 2) or
   has the package's watcher thread write it after two seconds (level 1;
   one thread for the whole process, started by the first such
   planning); feedback_end takes the planning off the watcher and, when
   the line was written, adds how long the planning took.  Neither raises
   an interpreter error.  A planning left by an interrupt never writes
   its line, and one that never ends is replaced by the next. */
struct planning_note {
  long ticket;       /* 0: nothing watched */
  int written;       /* the begin line is out */
};
void feedback_begin(planning_note *note, int level, const char *what);
void feedback_end(planning_note *note, double seconds);

} /* namespace morv */

#endif /* MORV_FEEDBACK_H */
