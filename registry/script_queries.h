// Script queries of the controller's device data and settings.
//
// Each query is a numbered block of the text block file, filled in where it
// takes values and posted to the controller's script engine with sendscript.
// The engine answers with the HTTP head, an empty line, the text the script
// wrote and then the listing of the script's variables ("<xml>..."); the
// daemon's scripts set their variable id to "DONE" at their end, so that
// "<id>DONE</id>" proves a complete run.
//
// Every text filled into a script is escaped for a double-quoted string
// literal of the script language, and addresses must be well-formed, so no
// value can change what a script does; a value that fails is not sent.
// The plain calls block the caller until the reply is complete; the main
// loop uses the forms ending in _then, which post the script on one of its
// outgoing connections and hand the same result to a step once the engine
// has answered (or stayed silent for its time-out).
#pragma once
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

struct device;

// Text blocks of the scripts.
constexpr int TB_CCU_DEVICE_INFO = 15;
constexpr int TB_CCU_DCNAME = 17;
constexpr int TB_CCU_CLEAR_FUNCTIONS = 18;
constexpr int TB_CCU_DEVICE_PARAMS = 20;
constexpr int TB_CCU_DEVICES = 21;
constexpr int TB_CCU_RELAY_INFO = 28;
constexpr int TB_CCU_RGBW_METADATA = 72;
constexpr int TB_CCU_LATLONG = 74;

// Read time-out of one script call and how many time-outs in a row end the
// reply (sendscript's own bound by default).
extern int script_query_io_timeout_ms;
extern int script_query_max_timeouts;

// The answer of the device-info query; each field may be none.
struct CCU_device_info {
  std::optional<std::string> interface;   // e.g. "BidCos-RF", "QovD"
  std::optional<std::string> address;     // as the controller knows it
  std::optional<std::string> type;        // device or channel type
  std::optional<std::string> datapoints;  // "|NAME|NAME|"
};

// Runs a block without placeholders; the raw reply when it holds
// "<id>DONE</id>", else none.
std::optional<std::string> query_HM_script(const char* host, uint16_t port, int16_t block);
// Block 20 (the daemon's devices the controller knows); raw reply when it
// holds "<id>DONE</id>", else none.
std::optional<std::string> query_CCU_device_params(const char* host, uint16_t port);
// Block 21 (device list page); the raw reply, unchecked, or none.
std::optional<std::string> query_CCU_devices(const char* host, uint16_t port);

// Block 15 for a controller address: the script's output, an empty text when
// the reply has no output part (a reply under 2 characters comes back as it
// is), none without a reply or for a malformed address.
std::optional<std::string> query_CCU_device_info(const char* host, uint16_t port, const char* address);
// Interface, address, type and datapoints behind an address; the daemon's
// own pseudo addresses ("QOV-THFILE:<n>", "QOV-SYSTEM:0", "QOV-SYSTEM:1")
// are answered without a query. None for an empty address or no reply.
std::optional<CCU_device_info> parse_CCU_device_info(const char* host, uint16_t port, const char* address);
// Clears the three texts, then fills them from the controller's answer when it
// names exactly the asked address (interface and datapoints only when set).
void read_CCU_device_info(const char* host, uint16_t port, const device* dev, int32_t channel, const char* address,
                          std::optional<std::string>& interface, std::optional<std::string>& type,
                          std::optional<std::string>& datapoints);
void free_CCU_device_info(std::optional<CCU_device_info>& info);

// Block 28 for a relay's controller channel: the script's output, or the
// whole reply when it has no output part; none without a reply.
std::optional<std::string> get_CCU_device_info(const char* host, uint16_t port, const char* identifier);
// Block 74: "latitude:longitude" as the script wrote it; none without a
// reply or when the reply has no output part.
std::optional<std::string> query_CCU_latlong(const char* host, uint16_t port);

// Block 17: names the daemon's device "QOV%02d%05d" and its channels
// ("<name>:<channel>"); a name too long for the script is cut.
void set_CCU_dcname(const char* host, uint16_t port, const char* address, const char* name);
// Block 18: removes the device's channels from every function.
void clear_CCU_channelfunctions(const char* host, uint16_t port, const char* address);

// Runs the caller's script: 1.0 for an output starting with 't', 0.0 for 'f',
// else the number at its start; 0.0 without a reply or output part.
double get_CCU_dev_state_s(const char* host, uint16_t port, const char* script);

// The queries as steps of the main loop: `then` runs once with what the
// plain form returns (before the call returns when nothing can be sent).
using script_text_step = std::function<void(std::optional<std::string>)>;
void query_HM_script_then(const char* host, uint16_t port, int16_t block, script_text_step then);
void query_CCU_device_params_then(const char* host, uint16_t port, script_text_step then);
void query_CCU_latlong_then(const char* host, uint16_t port, script_text_step then);
void get_CCU_device_info_then(const char* host, uint16_t port, const char* identifier, script_text_step then);
// `tries`: how many silences of the engine the reply may take.
void get_CCU_dev_state_s_then(const char* host, uint16_t port, const std::string& script,
                              std::function<void(double)> then, int tries);
// Block 17 and block 18 posted from the main loop; their replies are only
// traced.
void post_CCU_dcname(const char* host, uint16_t port, const char* address, const char* name);
void post_CCU_clear_channelfunctions(const char* host, uint16_t port, const char* address);
// Block 15 as a step of the main loop (the same output as query_CCU_device_info).
void query_CCU_device_info_then(const char* host, uint16_t port, const char* address, script_text_step then);

// Where a device keeps the three texts of one link; any of them none when
// the device no longer has such a link.
struct CCU_info_slots {
  std::optional<std::string>* interface = nullptr;
  std::optional<std::string>* type = nullptr;
  std::optional<std::string>* datapoints = nullptr;
};
// read_CCU_device_info as a step of the main loop: the slots are cleared at
// once and filled when the controller has answered. slots_of gives them from
// the device, found again by type and number then (nothing happens when it
// was deleted meanwhile); only the latest look-up of a device channel is
// taken. The daemon's own pseudo addresses are filled at once.
void read_CCU_device_info_then(const char* host, uint16_t port, device* dev, int32_t channel, const char* address,
                               std::function<CCU_info_slots(device*)> slots_of);
