// Webcam devices: the children that move the camera, take snapshots and
// fill the image cache. Each command a child runs has a time limit; URLs
// are fetched by curl without a shell.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>

#include "core/children.h"
#include "core/config.h"
#include "core/log.h"
#include "core/strutil.h"
#include "logic/celvano_quote.h"
#include "logic/celvano_records.h"
#include "logic/celvano_trace.h"
#include "logic/webcam_exec.h"
#include "logic/webcam_files.h"
#include "logic/webcam_template.h"
#include "registry/events.h"
#include "registry/rpc_server.h"

namespace {

// Runs camera commands in forked children, so the caller does not wait for them. Each entry point
// reads its template and builds the commands first, then forks; the child calls begin_child, goes
// through prepare and run, and leaves with _exit, while the parent registers the pid. What a child
// changes in the record stays in its own memory, so the parent itself updates the last values,
// snapshot index and cache pid. begin_child comes first in a child: default SIGCHLD lets waitpid
// collect a command's status, and the new handlers end a running command together with the child.
void begin_child(int keep_fd) {
  signal(SIGCHLD, SIG_DFL);
  webcam_child_signals();
  setpgid(0, 0);
  close_all_fds(keep_fd);
}

// WEBCAM_EXIT_CERT counts as success beside 0, so a command ending with that code does not stop a
// sequence or discard its picture.
bool succeeded(int code) { return code == 0 || code == WEBCAM_EXIT_CERT; }

// The command a child runs for one piece: curl for a URL (its output to
// `out`), else the shell command with `shell_tail` appended.
struct prepared {
  // Program and arguments for execv; element 0 is the path of the program.
  std::vector<std::string> argv;
  // The text for logs and traces, built from the command's shown form instead of the one that is
  // run.
  std::string shown;
};

// A URL is a separate argument of curl, so its special characters need no quoting. A shell command
// learns its output file from shell_tail alone, which is why snapshot_child passes the quoted file
// name there and control_child, which wants no output, passes nothing.
prepared prepare(const webcam_command& c, const std::string& out, const std::string& shell_tail,
                 const std::string& shown_tail) {
  prepared p;
  if (c.url) {
    p.argv = {webcam_curl_path(), "-s", "-o", out, c.run};
    p.shown = webcam_curl_path() + " -s -o " + out + " \"" + c.shown + "\"";
  } else {
    p.argv = {"/bin/sh", "-c", c.run + shell_tail};
    p.shown = c.shown + shown_tail;
  }
  return p;
}

// Blocks the child until the command ends or webcam_command_seconds have passed; a timeout comes
// back as code 1 and so counts as a failure.
int run(const celvano_cam_rec* d, const prepared& p) {
  webcam_run_label label{d->type, d->serial, p.shown.c_str()};
  return webcam_run(p.argv, webcam_command_seconds, label);
}

void log_failure(const celvano_cam_rec* d, const std::string& shown, int code) {
  write_syslog(4, "QOV%02d%05d system(%s) exit(%d)", d->type, d->serial, shown.c_str(), code);
}

// Runs the commands in order and stops at the first failure, whose code becomes the exit status of
// the child. It leaves with _exit, as the other children do, so that exit handlers and stdio
// buffers inherited from the parent are not run or flushed a second time.
[[noreturn]] void control_child(celvano_cam_rec* d, const char* name, const std::vector<webcam_command>& cmds) {
  begin_child(-1);
  celvano_trace(2, "webcam_ctrl(QOV%02d%05d): fork() child start\n", d->type, d->serial);
  int status = 0;
  for (const webcam_command& c : cmds) {
    const prepared p = prepare(c, "/dev/null", "", "");
    celvano_trace(1, "%s: cmd=%s\n", name, p.shown.c_str());
    const int code = run(d, p);
    if (!succeeded(code)) {
      log_failure(d, p.shown, code);
      status = code;
      break;
    }
  }
  celvano_trace(2, "webcam_ctrl(QOV%02d%05d): fork() child exit\n", d->type, d->serial);
  _exit(status);
}

// Takes one picture per command, numbering them from snapshot_index and wrapping at d->snapshots.
// With index 8, 10 snapshots and three commands it fills 8, 9 and 0. The first failure ends the
// child; pictures already renamed stay.
[[noreturn]] void snapshot_child(celvano_cam_rec* d, const std::string& folder,
                                 const std::vector<webcam_command>& cmds) {
  begin_child(-1);
  celvano_trace(2, "webcam_snap(QOV%02d%05d): fork() child start\n", d->type, d->serial);
  // Set in the child alone and inherited by the camera commands and cmd_exec.
  setenv("QOVD_SNAPDIR", folder.c_str(), 1);
  unsigned n = d->snapshot_index;
  for (const webcam_command& c : cmds) {
    const std::string name = webcam_snapshot_name(d, n);
    const std::string final_path = folder + name;
    // The picture is written under a temporary name in the same folder and renamed when complete,
    // so a reader of the final name does not meet a half-written file, and a failed command leaves
    // the earlier picture of that number in place.
    const std::string tmp = final_path + "$";
    const prepared p = prepare(c, tmp, " " + shell_single_quote(tmp), " " + tmp);
    celvano_trace(1, "SNAP: get-cmd=%s\n", p.shown.c_str());
    const int code = run(d, p);
    if (!succeeded(code)) {
      log_failure(d, p.shown, code);
      write_syslog(6, "remove (%s)", tmp.c_str());
      unlink(tmp.c_str());
      _exit(code);
    }
    if (std::rename(tmp.c_str(), final_path.c_str()) != 0) {
      write_syslog(4, "QOV%02d%05d rename(%s -> %s) %s", d->type, d->serial, tmp.c_str(), final_path.c_str(),
                   std::strerror(errno));
      unlink(tmp.c_str());
      _exit(1);
    }
    if (!text_empty(d->cmd_exec)) {
      // The bare file name; together with QOVD_SNAPDIR it gives cmd_exec the full path. It is set
      // again for each picture before the command runs.
      setenv("QOVD_SNAPFILE", name.c_str(), 1);
      webcam_run_label label{d->type, d->serial, d->cmd_exec->c_str()};
      const int rc = webcam_run_shell(*d->cmd_exec, webcam_command_seconds, label);
      // Here WEBCAM_EXIT_CERT is not tolerated: a non-zero code of cmd_exec ends the child, and
      // the remaining pictures are not taken.
      if (rc != 0) {
        log_failure(d, *d->cmd_exec, rc);
        _exit(rc);
      }
    }
    n = (n + 1) % d->snapshots;
  }
  celvano_trace(2, "webcam_snap(QOV%02d%05d): fork() child exit\n", d->type, d->serial);
  _exit(0);
}

// Fetches the picture into a temporary file, puts it in place of the cached one and reports it
// from within the child.
[[noreturn]] void cache_child(celvano_cam_rec* d, const webcam_command& url) {
  begin_child(currentfd);
  celvano_trace(2, "webcam(QOV%02d%05d): fork() child start\n", d->type, d->serial);
  const std::string folder = webcam_cache_folder(d);
  if (!is_folder(folder)) webcam_make_folder(folder);
  if (!is_folder(folder)) _exit(1);
  const std::string final_path = webcam_cached_image(d);
  // Replaces the four characters of the extension, so "a.jpg" gives "a_.jpg". The path must
  // therefore end in a four-character extension.
  const std::string tmp = final_path.substr(0, final_path.size() - 4) + "_.jpg";
  const prepared p = prepare(url, tmp, "", "");
  const int code = run(d, p);
  if (!succeeded(code)) log_failure(d, p.shown, code);
  struct stat st {};
  bool renamed = true;
  // A missing old image is no error. If an existing one cannot be removed, the rename is skipped.
  if (stat(final_path.c_str(), &st) == 0 && unlink(final_path.c_str()) != 0) {
    write_syslog(3, "remove(%s) %s", final_path.c_str(), std::strerror(errno));
    renamed = false;
  }
  if (renamed && std::rename(tmp.c_str(), final_path.c_str()) != 0)
    write_syslog(3, "rename(%s -> %s) %s", tmp.c_str(), final_path.c_str(), std::strerror(errno));
  make_wd(d, 1);
  // The queue filled here is the child's own copy, so the event has to be sent from this process,
  // after queueing and before _exit.
  queue_webcam_value(d, "IMAGE");
  send_rpc_events(0);
  celvano_trace(2, "webcam(QOV%02d%05d): fork() child exit\n", d->type, d->serial);
  _exit(0);
}

// Must be called before fork: the lookup fills d->config_cache, and what a child put there would
// be lost when it exits. A missing template is logged by the lookup and gives none.
std::optional<std::vector<webcam_command>> template_commands(celvano_cam_rec* d, const char* key, int16_t number) {
  const std::optional<std::string> tmpl = get_webcam_config(d->cam_type, key, number, d->config_cache, 1);
  if (!tmpl) return std::nullopt;
  return webcam_commands(*tmpl, webcam_params_of(d));
}

}  // namespace

// Returns 1 when nothing is to be done or no template exists. A result of 0 does not tell how the
// commands ended, since they run on in the child.
int webcam_control(celvano_cam_rec* d, int16_t channel, const char* name, const char* value, const char* key) {
  const auto v = static_cast<int16_t>(std::strtol(value, nullptr, 10));
  const bool ptz = std::strcmp(name, "PTZ_CMD") == 0;
  const bool ir = std::strcmp(name, "IR") == 0;
  // A repeated PTZ_CMD or IR value is dropped here; other names, STATE among them, run again with
  // an unchanged value. Text without a leading number counts as 0.
  if (v < 0 || (ptz && v == d->last_ptz) || (ir && v == d->last_ir)) return 1;
  celvano_trace(1, "set QOV%02d%05d:%d.%s=%s (%s)\n", d->type, d->serial, channel, name, value, key);
  const auto cmds = template_commands(d, key, v);
  if (!cmds) return 1;
  const pid_t pid = fork();
  if (pid < 0) {
    write_syslog(3, "fork(WEBCAM_CTRL) %s", std::strerror(errno));
  } else if (pid == 0) {
    control_child(d, name, *cmds);
  } else {
    add_child_process(pid, nullptr, d->type, static_cast<uint32_t>(d->serial), 0, nullptr, "WEBCAM_CTRL(QOV%02d%05d)",
                      d->type, d->serial);
    celvano_trace(2, "webcam_ctrl(QOV%02d%05d): fork(%d) parent\n", d->type, d->serial, static_cast<int>(pid));
  }
  if (std::strcmp(name, "STATE") == 0) d->flags = v ? d->flags | CAM_SWITCH : d->flags & ~CAM_SWITCH;
  if (ptz) d->last_ptz = static_cast<int8_t>(v);
  if (ir) d->last_ir = static_cast<int8_t>(v);
  return 0;
}

// Returns 0 when a child was started, else 1. CAM_IMAGE_DUE is set on each way out, with or
// without a snapshot.
int webcam_snapshot(celvano_cam_rec* d) {
  // The test for zero also protects the modulo by d->snapshots, here and in snapshot_child.
  if (d->snapshots == 0 || !par_len(P_WEBCAMSNAPSHOT)) {
    d->flags |= CAM_IMAGE_DUE;
    return 1;
  }
  const std::string folder = webcam_snapshot_folder(d);
  if (!is_folder(folder)) webcam_make_folder(folder);
  if (!is_folder(folder)) {
    write_syslog(3, "opendir(%s) %s", folder.c_str(), std::strerror(errno));
    d->flags |= CAM_IMAGE_DUE;
    return 1;
  }
  const auto cmds = template_commands(d, "img", 2);
  if (!cmds) {
    d->flags |= CAM_IMAGE_DUE;
    return 1;
  }
  const pid_t pid = fork();
  if (pid < 0) {
    write_syslog(3, "fork(WEBCAM_SNAP) %s", std::strerror(errno));
    d->flags |= CAM_IMAGE_DUE;
    return 1;
  }
  if (pid == 0) snapshot_child(d, folder, *cmds);
  add_child_process(pid, nullptr, d->type, static_cast<uint32_t>(d->serial), 0, nullptr, "WEBCAM_SNAP(QOV%02d%05d)",
                    d->type, d->serial);
  // The child counts in its own copy, so the parent moves on by the number of commands without
  // waiting for their success: index 8 plus 3 with 10 snapshots gives 1, the number after the
  // child's last one.
  d->snapshot_index = static_cast<uint16_t>((d->snapshot_index + cmds->size()) % d->snapshots);
  celvano_trace(2, "webcam_snap(QOV%02d%05d): fork(%d) parent\n", d->type, d->serial, static_cast<int>(pid));
  d->flags |= CAM_IMAGE_DUE;
  return 0;
}

// Unlike webcam_snapshot, this takes just one URL from the img 2 template and accepts no shell
// command.
void webcam_cache_reload(celvano_cam_rec* d) {
  if (d->cache_child > 0) {
    // One fetch at a time per device, because two children would write the same temporary file.
    // Status -1 marks a child still running; a finished or unknown one is forgotten and a new
    // fetch may start.
    const child_process* c = get_child_process(d->cache_child);
    if (c && c->status == -1) {
      celvano_trace(2, "webcam(QOV%02d%05d): reload skipped, child %d still runs\n", d->type, d->serial,
                    static_cast<int>(d->cache_child));
      return;
    }
    d->cache_child = 0;
  }
  const std::optional<std::string> tmpl = get_webcam_config(d->cam_type, "img", 2, d->config_cache, 1);
  if (!tmpl || !par_len(P_WEBCAMCACHE)) return;
  // The URL is the template's text up to its first blank.
  size_t end = 0;
  while (end < tmpl->size() && !is_blank((*tmpl)[end])) end++;
  const std::string first = tmpl->substr(0, end);
  if (!isURL(first.c_str())) {
    write_syslog(4, "QOV%02d%05d webcam cache: '%s' is no URL", d->type, d->serial, first.c_str());
    return;
  }
  // The URL is substituted twice: the first form is fetched, the second, made with the last
  // argument true, is the one for the logs.
  const webcam_params params = webcam_params_of(d);
  const webcam_command url{true, subst_webcam_params(first, params, subst_mode::url, false),
                           subst_webcam_params(first, params, subst_mode::url, true)};
  const pid_t pid = fork();
  if (pid < 0) {
    write_syslog(3, "fork(WEBCAM) %s", std::strerror(errno));
    return;
  }
  if (pid == 0) cache_child(d, url);
  add_child_process(pid, nullptr, d->type, static_cast<uint32_t>(d->serial), 0, nullptr, "WEBCAM(QOV%02d%05d)",
                    d->type, d->serial);
  d->cache_child = pid;
  celvano_trace(2, "webcam(QOV%02d%05d): fork(%d) parent\n", d->type, d->serial, static_cast<int>(pid));
}
