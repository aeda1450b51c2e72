// The start-up of an ESP2 or ESP3 module as steps of the loop: the version
// is asked, then the base ID; each answer is taken when it comes, and the
// port's once-a-second tick gives a request up after its time. A base ID
// that does not come is asked again (a few tries at once, then every
// ESP_BASE_RETRY seconds); until it is known no telegram is sent from it,
// while a sender whose base the user fixed sends meanwhile.
// A module that gives no version is started again by the port scan after
// a growing pause (core/serial_startup_steps.cpp).
#pragma once
#include <cstdint>

#include "enocean/esp_link.h"

struct serial_interface;

// The steps (the port's startup_step).
enum esp_startup_step : uint8_t {
  ESP_STEP_NONE = 0,
  ESP_STEP_VERSION = 1,     // the version request is out
  ESP_STEP_BASE = 2,        // the base-ID request is out
  ESP_STEP_BASE_AGAIN = 3,  // the base ID is asked again at the deadline
};
// Quick tries of the base ID, then one every ESP_BASE_RETRY seconds.
inline constexpr int ESP_BASE_TRIES = 3;
inline constexpr int ESP_BASE_RETRY = 15;

// What differs between the two links.
struct esp_startup_link {
  const char* kind;             // "ESP3"
  const char* version_request;  // "CO_RD_VERSION"
  const char* base_request;     // "CO_RD_IDBASE"
  const char* missing_trace;    // the trace of a request given up
  void (*ask_version)(serial_interface* iface);
  void (*ask_base)(serial_interface* iface);
  // Once per connect, when the first round of requests is over: TTYINIT
  // telegrams and what follows them.
  void (*finish)(serial_interface* iface);
};

// Starts the exchange on a freshly connected port.
void esp_startup_begin(serial_interface* iface, const esp_startup_link& link);
// The version request is over (answered or not): the base ID is asked.
void esp_startup_version_done(serial_interface* iface, const esp_startup_link& link);
// The base ID is known: the devices are told that the port is up.
void esp_startup_base_known(serial_interface* iface, const esp_startup_link& link);
// The base-ID request got no usable answer.
void esp_startup_base_missing(serial_interface* iface, const esp_startup_link& link);
// Once a second: requests whose time ran out, the next base-ID try.
void esp_startup_tick(serial_interface* iface, const esp_startup_link& link);
// True while a version or base-ID answer is awaited.
bool esp_startup_awaits(const serial_interface* iface);
// True from the connect until the first round of requests is over: other
// packets wait, so that no answer is taken for another's.
bool esp_startup_running(const serial_interface* iface);

// Whether the port's base ID is known (a port never started counts as known).
bool esp_base_known(const serial_interface* iface);
// Whether a telegram from a sender ID may go out now: one of the gateway's
// range once the base ID is known, one of a base the user fixed (LOCK)
// whenever the start-up awaits no answer (a telegram's answer would be
// taken for it).
bool esp_sender_ready(const serial_interface* iface, bool fixed_base);
// Called before such a telegram: true when it may go out; otherwise logged
// (once while the base is unknown, once per start-up for a fixed base) and
// the value being set answers a fault.
bool esp_sender_usable(serial_interface* iface, bool fixed_base);

// A RESPONSE (ESP3) or message telegram (ESP2) the start-up awaits: taken
// (true), or left to the normal processing.
bool esp3_startup_answer(serial_interface* iface, const esp_packet& answer);
bool esp2_startup_answer(serial_interface* iface, const esp_packet& frame);
// The ticks of the port table.
void esp2_port_tick(serial_interface* iface);
void esp3_port_tick(serial_interface* iface);
