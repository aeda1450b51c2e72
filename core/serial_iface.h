// Serial and USB ports of the sticks and gateways: the interface record, the
// list `usbroot`, the port scan, connect and disconnect, the writers, the
// receive ring and the receive step.
#pragma once
#include <cstdint>
#include <ctime>
#include <memory>
#include <optional>
#include <string>

// Interface types (`type`, `kind`).
enum serial_type : uint8_t {
  IFACE_NONE = 0,
  IFACE_QOV = 1,
  IFACE_WDE1 = 2,
  IFACE_SONIC = 3,
  IFACE_ESP2 = 4,
  IFACE_ESP3 = 5,
  IFACE_RFXTRX = 6,
  IFACE_ARDU = 7,
  IFACE_WMOD = 8,
  IFACE_KLF200 = 9,
  IFACE_NC = 10,
};

// Flag bits (`flags`).
enum serial_flag : uint8_t {
  IFACE_HIDE = 1,     // neither traced nor kept in the telegram ring
  IFACE_RAW = 2,      // byte stream through the receive ring
  IFACE_HEX = 4,      // input shown and routed as hex text, output as hex pairs
  IFACE_DEFAULT = 8,  // preferred port of its type for get_interface
  IFACE_MAPLE = 16,   // evaluated by the receive routing
};

// Port states (`state`).
enum serial_state : uint8_t {
  PORT_NO_DRIVER = 0,
  PORT_LOADING = 1,
  PORT_NO_TTY = 2,
  PORT_READY = 3,
  PORT_CONNECT_PENDING = 100,
};

// Stick request and start-up bits (`stick_state`).
enum stick_bits : uint16_t {
  STICK_VERSION_REQ = 0x01,   // next "V " reply (WDE1: "ELV USB-WDE1 v") is the version
  STICK_T02_SENT = 0x02,      // first half of the FHT buffer query
  STICK_T03_SENT = 0x04,      // second half of the FHT buffer query
  STICK_HOUSECODE_REQ = 0x08, // "T01" alone: next four-character reply is the housecode
  STICK_FHT_RESYNC = 0x10,    // resynchronisation of the stick family under way
  STICK_HOUSECODE_BACK = 0x20,// write the reported housecode back with "T01%s"
  STICK_RSSI = 0x40,          // lines carry two RSSI digits
  STICK_STARTUP = 0x80,       // the version reply triggers the start-up commands
};

// `alive_flags` bits besides the TTYMAXIDLE mode in bits 0-1.
enum alive_bits : uint8_t {
  ALIVE_MODE_MASK = 0x03,
  ALIVE_SENT = 0x08,          // keep-alive sent, port still idle
  ALIVE_EXTRA_CHANGED = 0x10, // assign_extra changed since the last scan
  ALIVE_LINK_UP = 0x20,       // the devices were last told that the port is up
};

inline constexpr size_t SERIAL_RING_SIZE = 2048;
// Tty list page for the web front end (mapped through sys_path where used).
inline constexpr const char* TTYLIST_FILE = "/var/cache/qovd_ttylist.html";
inline constexpr const char* USB_DEVICES_DIR = "/sys/bus/usb/devices";

// One serial or USB port, owned by `usbroot` from its scan until `delusb`.
// The link, command and send-queue fields belong to the gateway layer of the
// port's type; the core only clears them.
struct serial_interface {
  serial_interface* next = nullptr;
  uint32_t usb_product = 0;    // idProduct; 0 for a TTYADD port
  uint32_t usb_vendor = 0;     // idVendor; 0 for a TTYADD port
  int32_t scan_mark = 0;       // -1 not seen in this scan, 0 seen again, 1 created
  int32_t fd = -1;             // open descriptor, -1 while closed
  uint32_t cflag = 0;          // termios c_cflag to apply; 0 = never opened
  uint32_t found_cflag = 0;    // found by the module probe
  uint32_t iflag = 0;          // extra termios c_iflag (IXON|IXOFF|IXANY)
  time_t change_time = 0;      // creation and last state change
  time_t last_data = 0;        // last data (or keep-alive send)
  char tty[9] = {};            // name under /dev, at most 8 characters
  char usb_path[20] = {};      // sysfs name, "+%d" for interfaces other than 0
  char product[50] = {};
  char manufacturer[40] = {};
  uint8_t dev_major = 0;
  uint8_t dev_minor = 0;
  uint8_t usb_class = 0;       // interface class; 2 for TTYADD ports
  uint8_t usb_interface = 0;   // 0..49
  uint8_t state = PORT_NO_DRIVER;  // serial_state
  uint8_t type = IFACE_NONE;   // serial_type
  uint8_t kind = IFACE_NONE;   // recognised type; once set it beats the product text
  uint8_t flags = 0;           // serial_flag bits
  uint16_t stick_state = 0;    // stick_bits
  std::optional<std::string> version;     // version reply of the stick or gateway
  std::optional<std::string> version_hw;  // reply to the stick's "VH"
  int8_t link_state = 0;       // KLF200: scene being queried, -1 none (set at start-up);
                               // wM-Bus: device mode
  uint8_t link_flags = 0;      // KLF200 bit 0: password accepted (confirmations due within
                               // 30 s, else 120 s); wM-Bus: radio link mode
  uint32_t link_word = 0;      // wM-Bus: time of the switch to the polling configuration, 0 none
  uint32_t cmd_time = 0;       // KLF200: time the command awaiting confirmation went out, 0 none
  uint32_t hsm_state = 0;      // KLF200: time house monitoring was confirmed, 0 off
  char housecode[5] = {};      // FHT housecode; ESP2/ESP3: base ID in the first 4 bytes
  uint8_t module_id[6] = {};   // ESP3 chip ID (4 bytes) or wM-Bus serial (6 bytes)
  uint32_t rx_rd = 0;
  uint32_t rx_wr = 0;
  std::unique_ptr<uint8_t[]> rx_buf;      // receive ring, from the first RAW connect
  std::optional<std::string> init_text;   // TTYINIT
  std::optional<std::string> assign_extra;// TTYASSIGN extra (KLF200 password): never shown
  uint32_t max_idle = 0;       // seconds; 0 = no idle watch
  uint16_t init_delay = 0;     // milliseconds
  uint16_t hex_idle = 0;       // milliseconds
  uint16_t cmd_awaited = 0;    // KLF200 command whose confirmation is awaited
  std::optional<std::string> alive_cmd;   // keep-alive command
  uint8_t alive_flags = 0;     // alive_bits
  uint32_t tx_rd = 0;
  uint32_t tx_wr = 0;
  std::unique_ptr<uint8_t[]> tx_buf;      // KLF200 send queue, kept across a reconnect
  uint32_t req_time = 0;       // wM-Bus: last radio request through this port
  // The last read of the port met its end or an error (not merely nothing
  // waiting): a pass that read nothing then takes the port for gone.
  bool rx_gone = false;
  // A frame whose start waits at rx_rd for the rest of its bytes
  // (frame_waiting): since when (steady ms, 0: none) and for how long it may.
  uint32_t wait_at = 0;
  long long wait_since_ms = 0;
  int wait_limit_ms = 0;
  // The start-up exchange of the port (stick probe and version, module
  // version, base ID, configuration), run as steps of the loop: the step
  // whose answer is awaited (the port layer's number, 0 none), until when it
  // may come, and the tries of that step.
  uint8_t startup_step = 0;
  uint8_t startup_tries = 0;
  int64_t startup_deadline_ms = 0;
  // Start-ups in a row that got no version, and the time before which a
  // port without version is not started again.
  uint8_t startup_failures = 0;
  time_t startup_retry = 0;
};

// The port list, in ascending order of usb_path, then tty.
extern serial_interface* usbroot;
// Time of the last completed scan.
extern time_t usbcheck;
// Set once a QOV stick finished its start-up sequence.
extern uint8_t qovinitialized;

// ---- Scan and list (discovery) ----

// One scan of the USB and serial ports; the number of ports present.
int checkusb();
// Merges one scanned port into `usbroot` (creates or updates), applies the
// settings, handles state changes and the idle watch.
void addusb(serial_interface scanned);
// Closes (with that idle flag), unlinks and frees one record.
void delusb(serial_interface* iface, int16_t idle_flag);
// Applies the port's settings; the count of changes that need a reconnect.
int checkSERcflag(serial_interface* iface);
// Writes the tty list page (one option line per open port without HIDE).
void write_ttylist(const char* path);
// The port of that name (tty or USB path), or with no name the preferred
// open port of that type; none when absent.
serial_interface* get_interface(uint8_t type, const char* name);
// 1 when the name is none or empty or names this port, else 0.
int checkValidDevice(const serial_interface* iface, const char* name);
// Per-second tick of every open KLF200 port.
void check_interface_timer();

// ---- Connect and send ----

// Opens and starts the port of that tty name; 1 when opened and started.
int connectserial(const char* tty);
// Closes the port of that tty name; idle flag > 0 idle disconnect (DTR
// dropped), >= 0 the registry is told, < 0 nobody is told.
void disconnectserial(const char* tty, int16_t idle_flag);
// The same on a known record.
int connect_port(serial_interface* iface);
void disconnect_port(serial_interface* iface, int16_t idle_flag);
// Bytes written, -1 on a write error, 0 when no port or not open.
int write_serial_data(serial_interface* iface, const void* bytes, int length);
// The same for bytes that carry a secret (a gateway password): they never
// reach the trace's hex dump.
int write_serial_secret(serial_interface* iface, const void* bytes, int length);
// Per-type text writer: bytes written (or the gateway writer's result), 1
// when the text gave nothing to send, 0 on failure.
int write_serial_str_raw(serial_interface* iface, const char* text, int log_flag);
// As write_serial_str_raw; 0 for no port or a closed port.
int write_serial_str(serial_interface* iface, const char* text, int log_flag);
// Stick command writer with its state bookkeeping and repetitions.
int send_qov_command_retry(serial_interface* iface, const char* command, int repeats, int log_flag);
int send_qov_command(serial_interface* iface, const char* command, int repeats, int log_flag);
// Splits the list at any of the delimiters and sends each piece, pausing the
// given microseconds between them; 1 when every piece was sent.
int send_qov_commands(serial_interface* iface, const char* list, int repeats, int log_flag,
                      const char* delimiters, uint32_t pause_us);
// Escape decoding with CR LF appended; out needs strlen(text) + 3 bytes.
// The length written without the terminating NUL.
int parse_string(char* out, const char* text);

// ---- Receive ----

// Reads what is pending into the ring, as much as the ring has room for (the
// rest stays with the driver, nothing is dropped); the number of bytes read.
// A port without ring storage has its bytes read and dropped.
int read_ser_rawbuffer(serial_interface* iface);
// Appends a block to the ring when it fits; returns n in every case.
int write_ser_rawbuffer(serial_interface* iface, const void* bytes, int n);
// Renders and consumes up to 255 ring bytes as hex text (out: 511 bytes).
int read_hex_rawbuffer(serial_interface* iface, char* out);
// Hands the ring to the reader of the port's type: 0 when handled, 1 when
// the type has none.
int process_usbraw_received(serial_interface* iface, int flag);
// The receive step for a port whose descriptor the loop's wait reported readable.
void interface_receive_step(serial_interface* iface);

// ---- Start-up steps (serial_startup_steps.cpp) ----

// Steady-clock milliseconds, the time base of the start-up steps.
int64_t port_clock_ms();
// Awaits the answer of a start-up step for at most ms.
void await_startup_step(serial_interface& iface, uint8_t step, int ms);
// True when the step awaited has run out of time.
bool startup_step_late(const serial_interface& iface, int64_t now_ms);
// The pause before the next start-up after that many in a row got no
// version: 15 s, 30 s, 60 s, ... at most 300 s.
time_t startup_retry_pause(int failures);
// A start-up that got no version: the port is started again after the
// growing pause; logged once per episode (what names the missing answer).
void startup_without_version(serial_interface& iface, const char* what);
// A start-up that got its version ends the episode.
void startup_with_version(serial_interface& iface);
// Whether a port whose start-up got no version is to be started again now.
bool startup_retry_due(const serial_interface& iface, time_t now);
// The core's own steps (the port layers number theirs from 1).
inline constexpr uint8_t PORT_STEP_START = 0xF0;  // the start-up waits for the port's settle time
inline constexpr uint8_t PORT_STEP_PROBE = 0xF1;  // the module probe awaits the slot reports
inline constexpr uint8_t PORT_STEP_STICK = 0xF2;  // and on: the stick's steps
// Runs the start-up of a connected port by its type (the stick's first
// requests, a module's protocol start, the TTYINIT text of other ports).
void start_port(serial_interface& iface);
// Once a second for every open port: the core's steps whose time is up.
void port_startup_tick(serial_interface& iface);
// The same for every port on every pass of the loop, so that a start-up
// waits its settle time and no more.
void port_startup_pass();

// ---- Helpers shared by the port code ----

// First half of the stick start-up, run by the connect: "X00" and "V"
// (their lines dropped), then "VH", then "V", whose reply finishes it in the
// receive step.
void start_stick(serial_interface& iface);
// A stick line that a start-up step takes (true), not routed.
bool stick_startup_line(serial_interface& iface, const std::string& line);
// Module probe of a multi-slot adapter: the break is sent and the slot
// reports are awaited (false when no break could be sent); a recognised
// module sets `kind`, and at the probe's end the port is connected again
// with it, or started as it is.
bool start_probe(serial_interface& iface);
// A line during the probe (true: taken).
bool probe_line(serial_interface& iface, const std::string& line);
// Removes trailing bytes below 0x20 (only CR and LF with cr_lf_only); the
// length left.
int strip_line_end(char* line, int n, bool cr_lf_only);
// Reads one line of at most 255 bytes without its trailing control bytes
// into buf (256 bytes, NUL-terminated); the bytes read, <= 0 as read() gives.
int read_port_line(int fd, char* buf, int& length);

// Driver module of a USB serial adapter, by vendor and product id.
struct usb_module {
  uint32_t vendor;
  int32_t product_id;        // -1: every product of the vendor
  const char* module;
  const char* product_text;  // product text when the device gives none
};
const usb_module* usb_module_of(uint32_t vendor, uint32_t product_id);
// Loads the module for an interface without driver and tty (or usbserial
// first when that is missing); true when the device's own module was run.
bool load_usb_module(const char* usb_path, const char* module);
// First line of a sysfs file without trailing control characters, at most
// max characters; empty when unreadable.
std::string read_sys_line(const std::string& path, size_t max);

// "USB" when the port has a USB path, else "TTY" (the head of every message).
const char* port_kind(const serial_interface* iface);
// The device node path of a port name, none for a name that is empty,
// longer than 8 characters or holds '/' or "..".
std::optional<std::string> dev_node_path(const char* name);
// Bytes used in the receive ring.
uint32_t ring_used(const serial_interface* iface);
// True when the ring holds its 2047 bytes: a read takes nothing more.
bool ring_full(const serial_interface* iface);

// ---- Frames waiting in the receive ring ----
// The one time limit of every frame reader: a reader that finds the start
// of a frame at the read index without all its bytes asks frame_waiting
// whether to wait on. True the first time (the wait begins) and while less
// than limit_ms have passed since; false once the frame has waited longer
// (the wait is forgotten, and the reader resyncs past the start byte).
// frame_taken forgets the wait when the reader took or skipped the frame.
bool frame_waiting(serial_interface* iface, int limit_ms);
void frame_taken(serial_interface* iface);
// The main loop's tick: every RAW port whose waiting frame is past its limit
// is handed to its reader again, which resyncs and decodes what follows,
// also when no new byte arrives.
void expire_waiting_frames(long long now_ms);
// Time a frame of that many bytes takes on the port's line (10 bits a byte
// at the port's baud rate, 9600 when unknown), plus the margin.
int frame_line_ms(const serial_interface* iface, uint32_t bytes, int margin_ms);
// Upper-case hex text of bytes, two digits per byte.
std::string hex_text(const uint8_t* bytes, size_t n);
// Trace level (LOGLEVEL) as a number.
long port_trace_level();
// Sleeps that many milliseconds.
void port_sleep_ms(unsigned ms);
