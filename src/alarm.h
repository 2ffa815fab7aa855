/*
 * alarm.h --
 *
 * Where a keyboard interrupt may stop a planning.
 *
 * After a keyboard interrupt the interpreter arms a one-second alarm
 * whose handler long-jumps out of whatever compiled code still runs.
 * Out of FFTW's planner that costs only the planning's memory; out of the
 * C library's allocator, which the planner calls all the time, it leaves
 * the heap's free lists half-updated, and a later malloc or free aborts
 * the process ("corrupted double-linked list").  While FFTW plans, a
 * handler of the package's takes the alarm: when the interrupted
 * instruction lies in FFTW's own code it hands the signal on to the
 * interpreter's handler; anywhere else (the allocator, the kernel) it
 * sets the alarm again a millisecond later, so that the planning stops
 * as soon as it is back in FFTW.
 *
 * On machines where the interrupted instruction cannot be read (other
 * than x86-64 and AArch64 Linux) the hold does nothing.  Neither function
 * raises an interpreter error; both are meant for the interpreter's
 * thread.
 */

#ifndef MORV_ALARM_H
#define MORV_ALARM_H

struct planning_alarm {
  int active;
};

void hold_planning_alarm(planning_alarm *a);
void release_planning_alarm(planning_alarm *a);

#endif /* MORV_ALARM_H */
