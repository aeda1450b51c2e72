// The pages of the page tables, each in a file of its own.
#pragma once
#include <string>

#include "webpages/page_server.h"

// Simple pages and actions (page_actions.cpp): 50, 70, 100 to 105.
void answer_empty_page(const page_call& call, int m);
void answer_save_store(const page_call& call, int m);
void answer_stop(const page_call& call, int m);
void answer_restart(const page_call& call, int m);
void answer_mount(const page_call& call, int m);
void answer_unmount(const page_call& call, int m);
void answer_backup(const page_call& call, int m);
void answer_save_and_move_logs(const page_call& call, int m);

// The device creation form (device_form.cpp), pages 200 to 299.
void answer_device_form(const page_call& call, int m);
void write_device_options(int sock, const std::string& path, int type, int sub_type);
// Turns selection mark n (from 0) of the text into " selected " and every
// other "$selected$" into ten blanks, in place; returns the text.
std::string& set_select_option(std::string& text, int n);

// The device list (devicelist_page.cpp), page 51 and the answer of the
// creation and deletion forms.
void answer_device_list(const page_call& call, int m);
void write_devicelist_txt(const page_call& call, int result);

// The plain device list (52) and the type editor (53) (device_pages.cpp).
void answer_device_text(const page_call& call, int m);
void answer_device_edit(const page_call& call, int m);
void dump_device_txt(const page_call& call);
void write_device_edit(const page_call& call);

// The log pages (log_pages.cpp): 16 and 24.
void answer_log_page(const page_call& call, int m);
void answer_terminal_log(const page_call& call, int m);

// Posted forms: terminal, settings, creation and deletion.
void post_terminal(const page_call& call, std::string& body);
void post_settings(const page_call& call, std::string& body);
void post_create_device(const page_call& call, std::string& body);
void post_delete_device(const page_call& call, std::string& body);
