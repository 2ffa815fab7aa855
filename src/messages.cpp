/*
 * messages.cpp --
 *
 * The texts of the messages (messages.def), by identifier.
 */

#include "messages.h"

namespace morv {

namespace {

const char *const texts[M_COUNT] = {
#define MSG(id, text) text,
#include "messages.def"
#undef MSG
};

}  // namespace

const char *message(int id)
{
  return id > M_NONE && id < M_COUNT ? texts[id] : "";
}

} /* namespace morv */
