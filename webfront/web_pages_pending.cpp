// The front end's own pages come with the next change; until then they give
// nothing, and the local pages the daemon-down page.
#include "webfront/web_pages.h"

void show_menu_page(int) {}
void show_setup_page() {}
void show_block_page(int) {}
void show_log_page(int) {}
void serve_file_browser() {}
void serve_fixed_file(const std::string&) {}
std::string get_device_image_path(const std::string&, uint16_t) { return std::string(); }
bool serve_maintenance_action() { return false; }
void serve_alpha2_editor(const std::string&) {}
