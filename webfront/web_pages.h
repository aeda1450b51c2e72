// The answers the front end makes itself, as the routing calls them: the
// local pages, the log viewers, the file browser and file serving, the
// maintenance actions and the Alpha2 zone editor.
#pragma once
#include <cstdint>
#include <string>

// Local pages (shown only while the daemon runs).
void show_menu_page(int tab);
void show_setup_page();
void show_block_page(int page);  // 10, 11, 13, 14
void show_log_page(int type);    // page - 20

// The file browser with the query's values ("file" not empty).
void serve_file_browser();
// A fixed file (pages 55, 110, 10000 and above) with the browser's defaults.
void serve_fixed_file(const std::string& path);
// The thumbnail of the device image list's line index + 1.
std::string get_device_image_path(const std::string& list_file, uint16_t index);

// The maintenance action of the query; false for action 0 (the daemon-down
// page, that is the maintenance page, follows).
bool serve_maintenance_action();

// The Alpha2 zone editor for the controller of the query's "alpha2".
void serve_alpha2_editor(const std::string& controller);
