/*
 * padded.h --
 *
 * Padded and windowed operators (morv_new size= and window=): the input,
 * of the operator's bound dimensions, is taken as zero padded (or
 * cropped) to the transform's lengths, and only a window of the result
 * is made.  The transform runs as one pass per transformed dimension:
 * each pass transforms only the lines that hold data, block by block in
 * a buffer sized for the cache, and keeps only the part of each line
 * that the next pass or the window needs (padded.cpp).
 */

#ifndef MORV_PADDED_H
#define MORV_PADDED_H

#include "morv.h"

/* Consecutive elements COUNT long that go from element FROM of a line to
   element TO of another. */
struct pad_run {
  long from, to, count;
};

/* One pass along dimension DIM: the lines of the current array (LO
   elements below DIM, HI above) of LEN_IN elements are placed in
   buffer lines of NB_IN elements by RUNS_IN (the rest zero), transformed
   (length P), and LEN_OUT elements are taken from the NB_OUT elements
   of each transformed line by RUNS_OUT (the rest of the output line zero
   unless COVERED).  A pass on the first dimension (LO 1) holds BLOCK
   whole lines a buffer; the others BLOCK columns, interleaved, so that
   every copy is a run of BLOCK consecutive elements.  PLAN[1] serves
   the last block, of TAIL lines or columns, when it is shorter. */
enum pad_kind { PASS_C2C, PASS_R2C, PASS_C2R };
struct pad_pass {
  long dim, p;
  pad_kind kind;
  int forward;
  long len_in, len_out, nb_in, nb_out;
  long lo, hi;
  long block, tail, chunks, items;
  int nin, nout, covered;
  pad_run runs_in[3], runs_out[3];
  fftw_plan plan[2];
};

/* What a padded operator adds to the operator: the transform's lengths
   SIZE and the window's WINDOW (dimension lists; SIZE[0] is -1 until
   the operator binds when only WINDOW was given, WINDOW[0] -1 for the
   whole result), the passes of each direction and their memory, made on
   first need: two areas for the arrays between passes, and BUFFER,
   SLICES parts of PART doubles, one per thread. */
struct padded_op {
  long size[MORV_MAX_RANK + 1];
  long window[MORV_MAX_RANK + 1];
  int made[2];
  int npass[2];
  pad_pass pass[2][MORV_MAX_RANK];
  double *area[2];
  long area_len[2];
  double *buffer;
  long part, slices;
};

/* Makes OP a padded operator from the SIZE and WINDOW values of morv_new
   (null when not given), already checked as dimension lists; raises
   when they disagree with each other or with DIMS (null: not given). */
void init_padded(xform *op, const long *size, const long *window,
                 const long *dims);

/* Releases what a padded operator holds (free_xform). */
void free_padded(xform *op);

/* setup_dimlist of a padded operator: binds it to the input's dimension
   list DIMS (forward) or checks DIMS against what the job takes, then
   rewrites DIMS into the job's result. */
void padded_dimlist(xform *op, long *dims, int forward);

/* The dimension lists the members report: the transform's (SIZE), the
   window's (WINDOW: the result of the forward job, halved for a real
   operator when HALVED), nil while unbound. */
void push_padded_dims(const xform *op, int which, int halved);

/* The steps of a padded operator's route (runner.cpp): the passes'
   plans, buffer and areas, made on first need, then the passes, from
   the input into the result. */
struct run_state;
void plans_padded(run_state *s);
void step_padded(run_state *s);

#endif /* MORV_PADDED_H */
