/*
 * interp.cpp --
 *
 * The interpreter's private interface (ydata.h), used here only: the
 * sharing test of a variable's array, which yapi.h does not give, and a
 * result array without the clearing pass of ypush_d and ypush_z, which
 * costs as much as a small transform.
 */

extern "C" {
#include <ydata.h>
}

#include "interp.h"

holders variable_holders(long index)
{
  const Symbol *s = &globTab[index];
  if (s->ops != &dataBlockSym) return HELD_SHARED;
  if (s->value.db->ops == &lvalueOps) return HELD_VIEW;
  return s->value.db->references == 0 ? HELD_ALONE : HELD_SHARED;
}

double *push_uninitialized(int complex, const long *dims)
{
  FreeDimension(tmpDims);
  tmpDims = nullptr;
  /* The interpreter's list runs from the slowest dimension to the
     fastest, each node pointing to the next faster one. */
  for (long i = 1; i <= dims[0]; ++i) {
    tmpDims = NewDimension(dims[i], 1L, tmpDims);
  }
  StructDef *base = complex ? &complexStruct : &doubleStruct;
  Array *a = static_cast<Array *>(PushDataBlock(NewArray(base, tmpDims)));
  return a->value.d;
}
