// The status page's files (the controller's database, the store, the logs),
// the peers ACCESS-RPC admits, the configuration lines, and every device's
// settings with the device-value log rules.
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>

#include "core/config.h"
#include "core/ini_file.h"
#include "core/strutil.h"
#include "core/sysroot.h"
#include "core/sysvalues.h"
#include "registry/device.h"
#include "registry/paramset_store.h"
#include "webpages/page_capture.h"
#include "webpages/page_output.h"
#include "webpages/status_page.h"

namespace {

struct file_facts {
  bool exists = false;
  uint64_t size = 0;
  std::string time;  // in the form of ctime, with its line feed
};

file_facts facts_of(const std::string& path) {
  file_facts f;
  time_t mtime = 0;
  if (!get_smtime(path.c_str(), &mtime, &f.size)) return f;
  f.exists = true;
  char buf[32];
  f.time = ctime_r(&mtime, buf) ? buf : "\n";
  return f;
}

// Whether the controller's database file ends with its closing tag.
bool database_complete(const std::string& path, uint64_t size) {
  if (size < 7) return false;
  std::ifstream in(path, std::ios::binary);
  in.seekg(static_cast<std::streamoff>(size - 7));
  char tail[7] = {};
  in.read(tail, 7);
  return in && std::memcmp(tail, "</dom>\n", 7) == 0;
}

// A file line: label, the file as a link of the front end's file view, its
// size, and (with download) a download link; then its time.
std::string file_line(const std::string& label, const std::string& path, const std::string& shown,
                      const file_facts& f, bool download, const std::string& title) {
  const std::string p = html_escape(path), name = html_escape(shown);
  std::string out = label + "<a href='" + p + "?sid=<!SID!>&file=" + name + "'>" + name + "</a>(" +
                    std::to_string(f.size) + ")";
  if (download) out += " - <a " + title + "href='" + p + "?sid=<!SID!>&file=" + name + "&dl=1'>D</a>";
  return out + " - " + f.time;
}

std::string folder_line(const std::string& path, const char* folder) {
  const std::string p = html_escape(path), name = html_escape(folder);
  return "               <a href='" + p + "?sid=<!SID!>&file=" + name + "'>" + name + "</a>(" +
         std::to_string(count_dirfiles(folder)) + " files)\n";
}

// A file setting as the file browser finds it: a relative one lies in the
// daemon's working folder, the root directory.
std::string absolute(const char* setting) {
  const std::string p = setting ? setting : "";
  return p.empty() || p[0] == '/' ? p : rootdir + p;
}

}  // namespace

void write_status_files(const page_call& call) {
  const std::string& path = call.path;
  std::string out;
  // The files are linked where they lie, under the system root when one is set.
  const std::string regadom = sys_path("/etc/config/homematic.regadom");
  const file_facts db = facts_of(regadom);
  if (db.exists) {
    const bool ok = database_complete(regadom, db.size);
    const bool saving = facts_of(regadom + ".new").exists;
    const std::string name = html_escape(regadom);
    out += "  HM-Config:   <a href='" + html_escape(path) + "?sid=<!SID!>&file=" + name + "'>" + name + "</a>(" +
           std::to_string(db.size) + ") <b><span style='color:" + (ok ? "green'>OK!" : "red'>ERROR!") + "</span>" +
           (saving ? " (saving!)" : "") + "</b> - " + db.time;
  }
  const std::string blanks(15, ' ');
  const std::string stores[] = {sys_path(PARAMSET_TMP_FILE), rootdir + PARAMSET_FILE, rootdir + PARAMSET_BAK_FILE};
  bool first = true;
  for (const std::string& s : stores) {
    const file_facts f = facts_of(s);
    if (!f.exists) continue;
    out += file_line(first ? "  QovD-Config: " : blanks, path, s, f, true, first ? "title='Download' " : "");
    first = false;
  }
  // A failed copy into the root directory stays in view until one succeeds.
  if (const store_save_fault_rec& fault = store_save_fault; fault.time) {
    const time_t when = fault.time;
    char buf[32];
    out += std::string(first ? "  QovD-Config: " : blanks) + "<b><span style='color:red'>ERROR! " +
           html_escape(fault.path) + " not saved (" + html_escape(fault.reason) + ")</span></b> - " +
           (ctime_r(&when, buf) ? buf : "\n");
  }
  if (par_len(P_LOGFILE) > 1) {
    const std::string log = absolute(par(P_LOGFILE));
    char label[40];
    std::snprintf(label, sizeof label, "  QovD-Log(%ld): ", par_num(P_LOGLEVEL));
    if (file_facts f = facts_of(log); f.exists) out += file_line(label, path, log, f, false, "");
    if (file_facts f = facts_of(log + ".0"); f.exists)
      out += file_line(std::string(std::strlen(label), ' '), path, log + ".0", f, false, "");
    const std::string moved = absolute(par(P_LOGFILEMOVE));
    if (par_len(P_LOGFILEMOVE) > 1 && facts_of(moved).exists) out += folder_line(path, moved.c_str());
  }
  if (par_len(P_DEVLOGFILE) > 1) {
    const std::string devlog = absolute(par(P_DEVLOGFILE));
    if (file_facts f = facts_of(devlog); f.exists) out += file_line("  Device-Log:  ", path, devlog, f, false, "");
    const std::string moved = absolute(par(P_DEVLOGMOVE));
    if (par_len(P_DEVLOGMOVE) > 1 && facts_of(moved).exists) out += folder_line(path, moved.c_str());
  }
  page_send(call.sock, out + "\n");
}

void write_status_access(int sock) {
  std::string out = "  RPC erlaubte Hosts:\n\n";
  for (const std::string& a : rpcaccess_list)
    out += "\tACCESS-RPC=" + html_escape(a) + (!a.empty() && a.back() == '.' ? "*" : "") + "\n";
  page_send(sock, out + "\n");
}

void dump_current_paramset_ts(int sock) {
  std::string out;
  for (int k = 0; k < PARAM_COUNT; k++) {
    if (param_text[k].flags & PF_HIDDEN) continue;
    std::string key = param_text[k].key;
    if (key.size() < 15) key.append(15 - key.size(), ' ');
    out += std::string("\t") + (param_text[k].flags & PF_DEFAULT_ON_OMIT ? ' ' : '*') + key + " '" +
           html_escape(mask_secrets(par(k))) + "'";
    if (k == P_HM_SCRIPT_PORT) out += " -> (" + std::to_string(hm_scriptport) + ")";
    if (k == P_HM_REGA_PORT) out += " -> (" + std::to_string(hm_regaport) + ")";
    out += "\n";
  }
  page_send(sock, out);
}

void write_status_devices(int sock) {
  // Each device's own text is taken in and made page text on its own.
  list_current_device_params(sock, [](device* d, int page) {
    send_captured(page, [d](int s) { d->_list_paramset(d, s); });
  });
  send_captured(sock, list_current_log_entries);
  page_send(sock, "\n");
}
