/*
 * messages.h --
 *
 * The messages of both libraries, by identifier (messages.def holds the
 * list).  The readers of arguments return an identifier instead of
 * raising, so that the distributed library can agree on it between
 * ranks before any of them raises it; the plain library raises it at
 * once.
 */

#ifndef MORV_MESSAGES_H
#define MORV_MESSAGES_H

#include <yapi.h>

enum morv_msg {
#define MSG(id, text) id,
#include "messages.def"
#undef MSG
  M_COUNT
};

namespace morv {

/* The text of message ID; for the few with a variable part, the printf
   format its raiser fills in.  "" for M_NONE and for an identifier out
   of range. */
const char *message(int id);

/* Raises message ID. */
[[noreturn]] inline void raise_message(int id)
{
  y_error(message(id));
  __builtin_unreachable();
}

} /* namespace morv */

#endif /* MORV_MESSAGES_H */
