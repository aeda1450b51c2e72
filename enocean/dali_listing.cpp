// The DALI gateways on the status page.
#include <ctime>

#include "core/strutil.h"
#include "enocean/dali_bus.h"
#include "enocean/esp_link.h"

// Prints a status line for each gateway record with an ID: its port or "*", the seconds since its
// last answer if there was one, and the ID.
void list_dali_devices(int sock) {
  const long now = static_cast<long>(time(nullptr));
  for (const dali_bus* b = dalibus; b; b = b->next) {
    if (!b->id) continue;
    write_st(1, sock, "  <b>DALI-DEUTA</b>(%s)", b->tty_name[0] ? b->tty_name : "*");
    if (b->last_answer) write_st(1, sock, " {%lds}", now - b->last_answer);
    write_st(1, sock, " id(%08X)\n", esp_id_number(b->id));
  }
}
