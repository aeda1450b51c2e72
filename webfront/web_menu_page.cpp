// The main page with its five tabs: the title from the controller's system
// name, the tab buttons, the frame of the tab, and the toolbar, port list or
// log menu below it.
#include <cstdio>
#include <cstring>

#include "core/sysroot.h"
#include "webfront/web_controller.h"
#include "webfront/web_html.h"
#include "webfront/web_log_types.h"
#include "webfront/web_output.h"
#include "webfront/web_pages.h"
#include "webfront/web_settings.h"
#include "webfront/web_state.h"
#include "webfront/web_textblocks.h"

namespace {

constexpr const char* systemname_file = "/var/cache/qovd_systemname.txt";
constexpr const char* tty_list_file = "/var/cache/qovd_ttylist.html";
constexpr const char* demo_name = "ReGaRA Demo";

const char* const tab_names[] = {"Status", "Terminal", "Setup", "Info", "Ger&auml;te"};

std::string title_of(const std::string& name) {
  return name.empty() || name == demo_name ? "HomeMatic QovD" : "QovD " + name;
}

// Tab 0 asks the controller for its name and keeps it; the others, and tab 0
// when the controller does not answer, read the kept one.
std::string page_title(int tab) {
  const std::string path = sys_path(systemname_file);
  if (tab == 0) {
    std::optional<std::string> answer = ask_controller("ret=system.Name();");
    size_t open = answer ? answer->find("<ret>") : std::string::npos;
    size_t close = open == std::string::npos ? open : answer->find("</ret>", open + 6);
    if (close != std::string::npos) {
      const std::string name = answer->substr(open + 5, close - open - 5);
      if (FILE* f = std::fopen(path.c_str(), "w")) {
        std::fputs(name.c_str(), f);
        std::fclose(f);
      }
      return title_of(name);
    }
    // No answer in time: the name kept from an earlier one.
  }
  std::string name;
  if (FILE* f = std::fopen(path.c_str(), "r")) {
    read_kept_line(f, name, 59);
    std::fclose(f);
  }
  return title_of(name);
}

// A command setting that can be run: long enough and not commented out.
const char* button_state(int key, size_t min_len) {
  const std::string& cmd = setting(key);
  return cmd.size() >= min_len && cmd[0] != '#' ? "" : "disabled";
}

void show_toolbar(const std::optional<std::string>& sid, const char* path) {
  out_printf("<table align='center' border='0x' bordercolor='transparent' style='background-color:transparent' "
             "width='90%%'><tr>\n");
  const char* mount = button_state(P_MOUNTCMD, 6);
  const char* style = !*mount && web.daemon.automount ? "border:2px inset;" : "";
  print_block(39, sid, path, mount, style, path, button_state(P_UMOUNTCMD, 6), path, button_state(P_BACKUPCMD, 4));
  print_block(3, sid, path, path, path);
  out_text("</tr></table>\n");
}

void show_tty_list(const std::optional<std::string>& sid, const char* path) {
  FILE* f = std::fopen(sys_path(tty_list_file).c_str(), "r");
  if (!f) return;
  std::string list;
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0 && list.size() < 1024 * 1024) list.append(buf, n);
  std::fclose(f);
  if (!list.empty()) print_block(12, sid, path, list.c_str());
}

void show_log_menu(const std::optional<std::string>& sid) {
  out_printf("<table align='center' border='0x' bordercolor='transparent' style='background-color:transparent' "
             "width='90%%'><tr>");
  for (const log_type& t : log_types) {
    if (t.page == 25 && setting(P_DEVLOGFILE).empty()) continue;
    print_block(4, sid, t.title, t.page, static_cast<int>(setting_num(P_TERMINALLINES)));
  }
  out_text("</tr></table>");
}

}  // namespace

void show_menu_page(int tab) {
  const web_request& r = web.req;
  const std::optional<std::string>& sid = r.sid;
  const std::string path = html(r.path);
  write_header_set(HS_PAGE_200);
  print_block(1, sid, html(page_title(tab)).c_str(), html(web.daemon.ccu_version).c_str(), path.c_str(),
              html(web.daemon.version).c_str());
  for (int t = 0; t <= 4; t++) {
    if (t == 2 && !r.full_rights) continue;
    print_block(5, sid, t == tab ? "s" : "", path.c_str(), t, tab_names[t]);
  }
  if (tab == 0 || tab == 1 || tab == 3) {
    print_block(6, sid, path.c_str(), tab, 420);
    if (tab == 0) show_toolbar(sid, path.c_str());
    if (tab == 1 && r.full_rights) show_tty_list(sid, path.c_str());
    if (tab == 3) show_log_menu(sid);
  } else {
    print_block(6, sid, path.c_str(), tab, 450);
  }
  out_text("</div></body></html>");
}
