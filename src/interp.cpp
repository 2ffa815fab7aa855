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

void *keep_variable_array(long index)
{
  Symbol *s = &globTab[index];
  if (s->ops != &dataBlockSym) return nullptr;
  DataBlock *db = s->value.db;
  if (db->ops != &doubleOps && db->ops != &complexOps) return nullptr;
  return Ref(db);
}

int kept_fits(const void *kept, int complex, const long *dims)
{
  const Array *a = static_cast<const Array *>(kept);
  if (a == nullptr || a->references != 0) return 0;
  if (a->type.base != (complex ? &complexStruct : &doubleStruct)) return 0;
  /* The interpreter's list runs from the slowest dimension; a result
     made anew has every origin 1. */
  const Dimension *d = a->type.dims;
  long i = dims[0];
  for (; d != nullptr && i >= 1; d = d->next, --i) {
    if (d->number != dims[i] || d->origin != 1) return 0;
  }
  return d == nullptr && i == 0;
}

double *push_kept(void **kept)
{
  Array *a = static_cast<Array *>(PushDataBlock(*kept));
  *kept = nullptr;
  return a->value.d;
}

void drop_kept(void **kept)
{
  Array *a = static_cast<Array *>(*kept);
  *kept = nullptr;
  Unref(a);
}
