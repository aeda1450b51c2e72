// Pages 30 and 31: a stick in its USB boot loader (DFU), its target from
// dfu/table.txt, the files of the target's archive, and the flashing run
// with the configured erase, flash and start commands. The archive is
// listed, unpacked (within limits, into a private folder of its own below
// /tmp) and flashed by a child of the page's own, so that the loop waits
// for none of it.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "core/children.h"
#include "core/config.h"
#include "core/daemon.h"
#include "core/log.h"
#include "core/serial_iface.h"
#include "core/strutil.h"
#include "core/sysroot.h"
#include "webpages/firmware_page.h"
#include "webpages/page_child.h"
#include "webpages/page_output.h"

namespace {

constexpr uint32_t DFU_VENDOR = 0x03EB;
constexpr const char* TABLE_FILE = "dfu/table.txt";
constexpr const char* UPDATE_LOG = "/tmp/fwupdate.log";

struct dfu_state {
  std::string message;
  std::optional<std::string> target;
};

dfu_state find_dfu_target() {
  dfu_state s{"Kein DFU Ger&auml;t im Updatemodus gefunden!", std::nullopt};
  const serial_interface* dev = nullptr;
  std::optional<std::string> name;
  for (const serial_interface* p = usbroot; p && !dev; p = p->next)
    if (p->usb_vendor == DFU_VENDOR && (name = dfu_device_name(p->product))) dev = p;
  if (!dev) return s;
  std::ifstream in(TABLE_FILE);
  std::string table;
  if (!in) {
    write_syslog(3, "fopen(%s) %s", TABLE_FILE, std::strerror(errno));
  } else {
    std::ostringstream text;
    text << in.rdbuf();
    table = text.str();
  }
  s.target = dfu_target(table, *name);
  const std::string shown = html_escape(name->substr(0, 60));
  if (s.target) {
    s.message = "Ger&auml;t '" + shown + "' bereit zum Update!";
  } else {
    s.message = "Ger&auml;t '" + shown + "' nicht unterst&uuml;tzt!";
    write_syslog(4, "dfu-device '%s' not supported!\n", name->substr(0, 60).c_str());
  }
  return s;
}

bool exists(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0;
}

// The lines of the listing that name the archive's files.
std::vector<std::string> archive_files(const std::string& listing, bool zip) {
  std::vector<std::string> out;
  std::istringstream in(listing);
  std::string line;
  int rulers = 0;
  while (std::getline(in, line)) {
    if (!zip) {
      if (!line.empty()) out.push_back(line);
      continue;
    }
    // unzip -l: the names stand between the two ruler lines, after the last blank.
    if (line.size() >= 29 && line.compare(1, 7, "-------") == 0) {
      if (++rulers == 2) break;
      continue;
    }
    if (rulers == 1) {
      const size_t blank = line.find_last_of(' ');
      out.push_back(blank == std::string::npos ? line : line.substr(blank + 1));
    }
  }
  return out;
}

void write_choice_form(int sock, const std::string& html_path, const std::string& target, bool zip) {
  std::optional<std::string> listing =
      zip ? process_command_ret("unzip -l %s%s.zip", "dfu/", target.c_str())
          : process_command_ret("tar tzf %s%s.tgz", "dfu/", target.c_str());
  if (!listing) return;
  page_printf(sock,
              "<form style='margin:0;padding:0;' method='get' action='%s' target=''><input type='hidden' name='m' "
              "value='31'/><input type='hidden' name='sid' value='<!SID!>'/>\n<center>Firmware:&nbsp;<select "
              "name='fw'>\n",
              html_path.c_str());
  for (const std::string& f : archive_files(*listing, zip)) {
    const std::string e = html_escape(f);
    page_printf(sock, "<option value=\"%s\">%s</option>\n", e.c_str(), e.c_str());
  }
  page_send(sock, "</select></center><br>\n");
  print_block(sock, 36);
  page_send(sock, "</form>\n");
}

// Runs one command of the run with its output in the log; its exit code, 1
// when it cannot be run (a line that would not fit is not run).
int run_logged(int log, const std::string& command) {
  if (command.size() > DFU_COMMAND_LIMIT) {
    write_syslog(3, "firmware command of %zu characters refused", command.size());
    return 1;
  }
  return process_fw_command(log, "%s", command.c_str());
}

void report(int sock, int code) {
  if (code == 0)
    page_send(sock, "OK<br>\n");
  else
    page_printf(sock, "<b>ERROR exit(%d)</b><br>\n", code);
}

// A member line of a verbose listing ("tar tv", "unzip -Z"): a mode string.
bool member_line(const std::string& line) {
  return line.size() > 10 && std::strchr("-dlhbcps", line[0]) && std::strchr("-r", line[1]);
}

// The sizes a verbose listing declares, summed (the third field of tar's
// lines, the fourth of unzip's); none when a member's field is not a plain
// number. tar lists owners by number, so that no name with blanks in it
// moves the field.
std::optional<unsigned long long> declared_size(const std::string& longer, bool zip) {
  unsigned long long total = 0;
  std::istringstream in(longer);
  std::string line;
  while (std::getline(in, line)) {
    if (!member_line(line)) continue;
    std::istringstream fields(line);
    std::string field;
    for (int i = 0; i <= (zip ? 3 : 2) && fields >> field;) i++;
    if (field.empty() || field.size() > 18 || field.find_first_not_of("0123456789") != std::string::npos)
      return std::nullopt;
    const unsigned long long bytes = std::stoull(field);
    total = bytes > ULLONG_MAX - total ? ULLONG_MAX : total + bytes;
  }
  return total;
}

// Why the archive is not unpacked: a member that would leave its folder or
// is a link, more members or more bytes than unpacking takes. None when it
// may be unpacked.
std::optional<std::string> archive_refusal(const std::string& target, bool zip) {
  const std::string archive = "dfu/" + target + (zip ? ".zip" : ".tgz");
  std::optional<std::string> names = process_command_ret(zip ? "unzip -Z1 %s" : "tar tzf %s", archive.c_str());
  std::optional<std::string> longer =
      process_command_ret(zip ? "unzip -Z %s" : "tar --numeric-owner -tvzf %s", archive.c_str());
  if (!names || !longer || !archive_members_contained(*names)) return std::string("a member would leave its folder");
  std::istringstream in(*longer);
  std::string line;
  size_t described = 0;
  while (std::getline(in, line)) {
    if (!member_line(line)) continue;
    if (line[0] == 'l' || line[0] == 'h') return std::string("a member is a link");
    described++;
  }
  // A listing that was cut (at 10000 characters) has members beyond the count.
  size_t members = 0;
  std::istringstream listed(*names);
  while (std::getline(listed, line)) members += !line.empty();
  if (members > DFU_MEMBERS_LIMIT || names->size() >= 10000)
    return "more than " + std::to_string(DFU_MEMBERS_LIMIT) + " members";
  // Sizes and kinds count only when the verbose listing describes every
  // member (a tar that knows no numeric owners lists none).
  if (described != members) return std::string("the listing does not describe every member");
  const std::optional<unsigned long long> size = declared_size(*longer, zip);
  if (!size) return std::string("a member's size cannot be read");
  if (*size > DFU_UNPACKED_LIMIT) return "more than " + std::to_string(DFU_UNPACKED_LIMIT) + " bytes unpacked";
  return std::nullopt;
}

void flash(int sock, int log, const std::string& target, bool zip, const std::optional<std::string>& fw) {
  print_block(sock, 37);
  page_printf(sock, "<br>unpack '%s.%s'<br>\n", target.c_str(), zip ? "zip" : "tgz");
  std::string folder = sys_path("/tmp/qovd-fw-XXXXXX");
  if (!mkdtemp(folder.data())) {
    write_syslog(3, "mkdtemp(%s) %s", folder.c_str(), std::strerror(errno));
    print_block(sock, 35, "red", "Firmware-Archiv nicht entpackt!");
    return;
  }
  const std::string dir = shell_quote(folder);
  if (std::optional<std::string> refusal = archive_refusal(target, zip)) {
    write_syslog(3, "firmware archive dfu/%s refused: %s", target.c_str(), refusal->c_str());
    print_block(sock, 35, "red", "Firmware-Archiv unzul&auml;ssig!");
  } else if (const int unpacked = run_logged(log, zip ? "unzip -o dfu/" + target + ".zip -d " + dir
                                                     : "tar xvzf dfu/" + target + ".tgz -C " + dir)) {
    // Failed, or cut at the file size limit: what it left is no firmware.
    write_syslog(3, "firmware archive dfu/%s not unpacked: exit(%d)", target.c_str(), unpacked);
    print_block(sock, 35, "red", "Firmware-Archiv nicht entpackt!");
  } else {
    const std::string hexfile = folder + "/" + fw.value_or("");
    if (!fw || !plain_file_name(*fw, DFU_FILE_LIMIT) || !exists(hexfile)) {
      const std::string shown = html_escape(fw.value_or("").substr(0, 106));
      print_block(sock, 35, "red", ("Firmware-Datei '" + shown + "' nicht gefunden!").c_str());
    } else {
      const std::string usb = sys_path("/proc/bus/usb");
      const bool mounted = !exists(usb + "/devices");
      if (mounted) run_logged(log, sys_path("/bin/mount") + " -t usbfs none " + shell_quote(usb));
      int code = 0;
      if (par_len(P_DFU_ERASE)) {
        page_printf(sock, "erase %s - ", target.c_str());
        report(sock, code = run_logged(log, strreplace(par(P_DFU_ERASE), "$TARGET$", target.c_str()) + " 2>&1"));
      }
      if (code == 0) {
        if (par_len(P_DFU_FLASH)) {
          page_printf(sock, "flash %s '%s' - ", target.c_str(), fw->c_str());
          std::string cmd = strreplace(par(P_DFU_FLASH), "$TARGET$", target.c_str());
          report(sock, run_logged(log, strreplace(cmd, "$HEXFILE$", shell_quote(hexfile).c_str()) + " 2>&1"));
        }
        if (par_len(P_DFU_START)) {
          page_printf(sock, "start %s - ", target.c_str());
          report(sock, run_logged(log, strreplace(par(P_DFU_START), "$TARGET$", target.c_str()) + " 2>&1"));
        }
      }
      if (mounted) run_logged(log, sys_path("/bin/umount") + " " + shell_quote(usb));
    }
  }
  std::error_code ec;
  std::filesystem::remove_all(folder, ec);
}

}  // namespace

void write_firmware_update(const page_call& call, bool run) {
  const int sock = call.sock;
  write_page_header(sock);
  checkusb();
  const dfu_state s = find_dfu_target();
  if (!run || !s.target) print_block(sock, 35, s.target ? "green" : "red", s.message.c_str());
  if (!s.target) {
    page_send(sock, "</body></html>");
    return;
  }
  const std::string& target = *s.target;
  const bool tgz = exists("dfu/" + target + ".tgz");
  if (!tgz && !exists("dfu/" + target + ".zip")) {
    print_block(sock, 35, "red", ("Firmware-Archiv '" + target + ".(zip|tgz)' nicht vorhanden!").c_str());
    page_send(sock, "</body></html>");
    return;
  }
  // Listing and unpacking decompress the archive (a small one may unpack
  // to very much), and the commands take their time: a child of its own
  // writes the rest of the page.
  const std::optional<std::string> fw = get_par("fw", call.url.c_str());
  const std::string html_path = call.html_path;
  const bool zip = !tgz;
  if (!run || !fw) {
    answer_in_child(call, {DFU_LIST_SECONDS, DFU_UNPACKED_LIMIT}, "firmware archive listing",
                    [&](int out) {
                      write_choice_form(out, html_path, target, zip);
                      page_send(out, "</body></html>");
                    },
                    "</body></html>");
    return;
  }
  answer_in_child(call, {DFU_RUN_SECONDS, DFU_UNPACKED_LIMIT}, "firmware update",
                  [&](int out) {
                    const int log = open_write_nofollow(sys_path(UPDATE_LOG), O_WRONLY | O_TRUNC, 0644);
                    flash(out, log, target, zip, fw);
                    if (log >= 0) close(log);
                    print_block(out, 23, html_path.c_str());
                    page_send(out, "</body></html>");
                  },
                  "</body></html>");
}

void answer_firmware_page(const page_call& call, int m) { write_firmware_update(call, m == 31); }
