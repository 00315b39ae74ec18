/*
 * Reports one fixed line state on each call, as sends queue nothing.
 */
#include "platform/link/null_link.h"

namespace morva {

LineStatus NullLink::Status() {
  LineStatus status;
  status.carrier = true;
  status.char_waiting = false;
  status.output_empty = true;
  return status;
}

}  // namespace morva
