/*
 * interp.h --
 *
 * The two services the evaluation needs that Yorick's public plugin
 * interface (yapi.h) does not offer; interp.cpp implements them on the
 * interpreter's own data structures (ydata.h), and is the only file that
 * includes them.
 */

#ifndef MORV_INTERP_H
#define MORV_INTERP_H

/* Who holds the array of the global variable of index INDEX, asked
   before the argument is read (which adds the stack's own reference):
   the variable alone; the variable and other holders (another variable
   by eq_nocopy, a function parameter, a pointer, an object made by save);
   or nobody of its own: the variable is a view made by reshape, whose
   storage belongs to another array.  yapi.h cannot tell them apart. */
enum holders { HELD_ALONE, HELD_SHARED, HELD_VIEW };
holders variable_holders(long index);

/* Pushes a new double (COMPLEX 0) or complex array of dimension list
   DIMS (rank first, fastest dimension first) without the clearing pass
   that ypush_d and ypush_z make: the caller writes every element.
   Returns its data. */
double *push_uninitialized(int complex, const long *dims);

/* An array kept aside to serve again as a result: a reference of its
   own to the array of the global variable of index INDEX (null when that
   is no double or complex array).  kept_fits tells whether KEPT is held
   by that reference alone and has the type (COMPLEX 1) and dimension
   list DIMS of a result; push_kept then pushes it as the result (the
   reference passes to the stack, KEPT is cleared) and returns its data.
   drop_kept releases it, if any. */
void *keep_variable_array(long index);
int kept_fits(const void *kept, int complex, const long *dims);
double *push_kept(void **kept);
void drop_kept(void **kept);

#endif /* MORV_INTERP_H */
