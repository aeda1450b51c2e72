// The steps of an ESP module's start-up shared by both links; the requests
// and the answers are the links' own (esp2_init.cpp, esp3_init.cpp).
#include "enocean/esp_startup.h"

#include <syslog.h>

#include "core/log.h"
#include "core/serial_iface.h"
#include "enocean/esp_trace.h"
#include "registry/device_upkeep.h"
#include "registry/param_values.h"

namespace {

// A request has this long for its answer.
constexpr int ANSWER_MS = ESP_ANSWER_POLLS * static_cast<int>(ESP_POLL_MS);

// State bits of an ESP port (its link_flags).
constexpr uint8_t BASE_UNKNOWN = 0x01;
constexpr uint8_t BASE_MISSING_LOGGED = 0x02;
constexpr uint8_t ROUND_DONE = 0x04;
constexpr uint8_t REFUSAL_LOGGED = 0x08;
constexpr uint8_t STARTUP_REFUSAL_LOGGED = 0x10;

// The first round of requests is over: what follows the start-up runs
// once, and a module without version is started again later.
void end_round(serial_interface* p, const esp_startup_link& link) {
  if (p->link_flags & ROUND_DONE) return;
  p->link_flags |= ROUND_DONE;
  if (!p->version) startup_without_version(*p, link.version_request);
  if (link.finish) link.finish(p);
}

}  // namespace

void esp_startup_begin(serial_interface* p, const esp_startup_link& link) {
  p->link_flags = BASE_UNKNOWN;
  p->startup_tries = 0;
  p->startup_step = ESP_STEP_NONE;
  if (p->fd < 0) {
    end_round(p, link);
    return;
  }
  link.ask_version(p);
  await_startup_step(*p, ESP_STEP_VERSION, ANSWER_MS);
}

void esp_startup_version_done(serial_interface* p, const esp_startup_link& link) {
  if (p->version) startup_with_version(*p);
  p->startup_tries = 0;
  if (p->fd < 0) {
    p->startup_step = ESP_STEP_NONE;
    end_round(p, link);
    return;
  }
  link.ask_base(p);
  p->startup_tries++;
  await_startup_step(*p, ESP_STEP_BASE, ANSWER_MS);
}

void esp_startup_base_known(serial_interface* p, const esp_startup_link& link) {
  p->startup_step = ESP_STEP_NONE;
  if (p->link_flags & BASE_MISSING_LOGGED)
    write_syslog(LOG_INFO, "USB(%s/%s) %s base ID %08X known", p->usb_path, p->tty, link.kind,
                 esp_id_number(esp_base_id(p)));
  p->link_flags &= static_cast<uint8_t>(~(BASE_UNKNOWN | BASE_MISSING_LOGGED | REFUSAL_LOGGED));
  process_serial_change(p, 1);
  end_round(p, link);
}

void esp_startup_base_missing(serial_interface* p, const esp_startup_link& link) {
  p->startup_step = ESP_STEP_NONE;
  if (!(p->link_flags & BASE_MISSING_LOGGED)) {
    write_syslog(LOG_ERR, "USB(%s/%s) %s %s not answered: base ID unknown, nothing is sent from it until it is known",
                 p->usb_path, p->tty, link.kind, link.base_request);
    p->link_flags |= BASE_MISSING_LOGGED;
  } else if (esp_tracing()) {
    ddprintf("USB(%s/%s) %s %s not answered (%d)\n", p->usb_path, p->tty, link.kind, link.base_request,
             p->startup_tries);
  }
  // A module without version is started anew by the port scan; one that
  // answered its version is asked again here.
  if (p->version && p->fd >= 0) {
    if (p->startup_tries < ESP_BASE_TRIES) {
      link.ask_base(p);
      p->startup_tries++;
      await_startup_step(*p, ESP_STEP_BASE, ANSWER_MS);
      return;
    }
    await_startup_step(*p, ESP_STEP_BASE_AGAIN, ESP_BASE_RETRY * 1000);
  }
  end_round(p, link);
}

void esp_startup_tick(serial_interface* p, const esp_startup_link& link) {
  if (!startup_step_late(*p, port_clock_ms())) return;
  switch (p->startup_step) {
    case ESP_STEP_VERSION:
      if (esp_tracing()) ddprintf("%s", link.missing_trace);
      esp_startup_version_done(p, link);
      break;
    case ESP_STEP_BASE:
      if (esp_tracing()) ddprintf("%s", link.missing_trace);
      esp_startup_base_missing(p, link);
      break;
    case ESP_STEP_BASE_AGAIN:
      link.ask_base(p);
      p->startup_tries = ESP_BASE_TRIES;  // one try, then the next pause
      await_startup_step(*p, ESP_STEP_BASE, ANSWER_MS);
      break;
    default: p->startup_step = ESP_STEP_NONE; break;
  }
}

bool esp_startup_awaits(const serial_interface* p) {
  return p && (p->startup_step == ESP_STEP_VERSION || p->startup_step == ESP_STEP_BASE);
}

bool esp_startup_running(const serial_interface* p) {
  return p && (p->startup_step == PORT_STEP_START || esp_startup_awaits(p));
}

bool esp_base_known(const serial_interface* p) {
  // A port whose start-up has not begun yet knows no base either.
  return p && !(p->link_flags & BASE_UNKNOWN) && p->startup_step != PORT_STEP_START;
}

bool esp_sender_ready(const serial_interface* p, bool fixed_base) {
  if (!p) return true;
  return fixed_base ? !esp_startup_running(p) : esp_base_known(p);
}

bool esp_sender_usable(serial_interface* p, bool fixed_base) {
  if (esp_sender_ready(p, fixed_base)) return true;
  if (fixed_base) {
    if (!(p->link_flags & STARTUP_REFUSAL_LOGGED)) {
      write_syslog(LOG_WARNING, "USB(%s/%s) start-up answer awaited: telegrams are not sent meanwhile", p->usb_path,
                   p->tty);
      p->link_flags |= STARTUP_REFUSAL_LOGGED;
    }
    refuse_set_value("EnOcean gateway start-up running");
    return false;
  }
  if (!(p->link_flags & REFUSAL_LOGGED)) {
    write_syslog(LOG_ERR, "USB(%s/%s) base ID unknown: telegrams from it are not sent", p->usb_path, p->tty);
    p->link_flags |= REFUSAL_LOGGED;
  }
  refuse_set_value("EnOcean gateway base ID unknown");
  return false;
}
