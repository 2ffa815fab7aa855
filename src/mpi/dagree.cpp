/*
 * dagree.cpp --
 *
 * The agreement between ranks: each entry point's local outcome and the
 * values that must match, compared on every rank before any collective
 * call, so that a fault on one rank raises the same error on all.
 */

#include <climits>
#include <cstdio>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <csignal>
#include <pthread.h>
#include <pstdlib.h>
#include <play.h>
#include <unistd.h>

#include "../checked.h"
#include "../guard.h"
#include "../interp.h"
#include "../keywords.h"
#include "../kernels.h"
#include "../memory.h"
#include "../threads.h"
#include "../wisdom.h"
#include "dmorv.h"

void dmorv_claim_init(dmorv_claim *c, int b)
{
  for (int i = 0; i < S_COUNT; ++i) c->v[i] = DMORV_ANY;
  c->v[S_BUILTIN] = b;
}

void dmorv_claim_operator(dmorv_claim *c, const dxform *op)
{
  c->v[S_SERIAL] = op->serial;
  c->v[S_REAL] = op->real;
  c->v[S_PLANNING] = op->planning;
  c->v[S_NRANKS] = op->nranks;
  c->v[S_TRANSPOSED] = op->transposed;
  c->v[S_HOWMANY] = op->howmany;
  c->v[S_PLANNED_B] = op->planned[0];
  c->v[S_PLANNED_F] = op->planned[1];
  for (long i = 0; i <= MORV_MAX_RANK; ++i) {
    c->v[S_DIMS + i] = i <= op->dims[0] ? op->dims[i] : 0;
  }
}

/* ---- interrupts ---- */

namespace {
int held = 0;            /* the alarm is held by a collective call */
sigset_t held_mask;      /* the mask before the hold */

}

int dmorv_interrupted_here()
{
  return p_signalling == PSIG_INT;
}

void dmorv_hold()
{
  if (held) return;
  morv::guard_route_alarm();
  sigset_t alarm;
  sigemptyset(&alarm);
  sigaddset(&alarm, SIGALRM);
  pthread_sigmask(SIG_BLOCK, &alarm, &held_mask);
  held = 1;
}

void dmorv_release()
{
  if (!held) return;
  held = 0;
  pthread_sigmask(SIG_SETMASK, &held_mask, nullptr);
}

int dmorv_any_interrupt()
{
  int any = dmorv_interrupted_here();
  MPI_Allreduce(MPI_IN_PLACE, &any, 1, MPI_INT, MPI_MAX, MPI_COMM_WORLD);
  return any;
}

void dmorv_raise_interrupt()
{
  /* The alarm of this rank's own Control-C, if any, is not needed any
     more; one that is already pending lands as the hold ends, with the
     same effect as the jump below. */
  alarm(0);
  p_signalling = PSIG_INT;
  dmorv_release();
  p_abort();
  __builtin_unreachable();
}

void dmorv_raise(int msg)
{
  dmorv_release();
  morv::raise_message(msg);
}

/* One minimum over [key, v..., -v..., calm] of fixed size: the smallest key
   names the lowest faulty rank and its fault; the minima of v and -v
   give the smallest and the largest value of every slot.  A slot that a
   rank does not compare holds DMORV_ANY in both halves; CALM is 0 on a
   rank that saw Control-C.  Sets DIFFER[i] when slot i differs between
   the ranks that compare it.  Raises the interrupt on every rank when
   any saw it. */
static int agree(int fault, const dmorv_claim *c, int *differ)
{
  int me = 0;
  MPI_Comm_rank(MPI_COMM_WORLD, &me);
  long buf[2 + 2*S_COUNT];
  buf[0] = fault != M_NONE ? static_cast<long>(me)*M_COUNT + fault : LONG_MAX;
  for (int i = 0; i < S_COUNT; ++i) {
    long v = c->v[i];
    buf[1 + i] = v;
    buf[1 + S_COUNT + i] = v == DMORV_ANY ? DMORV_ANY : -v;
  }
  buf[1 + 2*S_COUNT] = !dmorv_interrupted_here();
  MPI_Allreduce(MPI_IN_PLACE, buf, 2 + 2*S_COUNT, MPI_LONG, MPI_MIN,
                MPI_COMM_WORLD);
  if (!buf[1 + 2*S_COUNT]) dmorv_raise_interrupt();
  for (int i = 0; i < S_COUNT; ++i) {
    long low = buf[1 + i], high = buf[1 + S_COUNT + i];
    differ[i] = low != DMORV_ANY && high != DMORV_ANY && low != -high;
  }
  return buf[0] == LONG_MAX ? M_NONE : static_cast<int>(buf[0] % M_COUNT);
}

void dmorv_agree_or_raise(int fault, const dmorv_claim *c,
                          const dmorv_mismatch *why)
{
  int differ[S_COUNT];
  int agreed = agree(fault, c, differ);
  if (differ[S_BUILTIN]) dmorv_raise(M_MPI_BUILTINS);
  if (agreed != M_NONE) {
    const char *expect = why != nullptr ? morv::keyword_expectation(why->keys, agreed)
                                        : nullptr;
    if (expect == nullptr) dmorv_raise(agreed);
    char msg[256];
    std::snprintf(msg, sizeof msg, "%s: expecting %s", morv::message(agreed), expect);
    dmorv_release();
    y_error(msg);
  }
  int op = 0, extra = 0;
  for (int i = S_SERIAL; i < S_JOB; ++i) op |= differ[i];
  for (int i = S_EXTRA; i < S_COUNT; ++i) extra |= differ[i];
  if (op && why != nullptr && why->op != M_NONE) dmorv_raise(why->op);
  if (differ[S_JOB] && why != nullptr && why->job != M_NONE) {
    dmorv_raise(why->job);
  }
  if (extra && why != nullptr && why->extra != M_NONE) dmorv_raise(why->extra);
}

int dmorv_agree_fault(int builtin, int fault)
{
  dmorv_claim c;
  dmorv_claim_init(&c, builtin);
  int differ[S_COUNT];
  return agree(fault, &c, differ);
}

