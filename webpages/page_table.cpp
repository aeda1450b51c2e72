// The pages by their number "m": one row per page or range of pages, and
// the forms that a POST reaches.
#include "webpages/firmware_page.h"
#include "webpages/pages.h"
#include "webpages/status_page.h"

const get_page get_pages[] = {
    {15, 15, answer_status_page},
    {16, 16, answer_log_page},
    {17, 17, answer_status_page},
    {24, 24, answer_terminal_log},
    {30, 31, answer_firmware_page},
    {50, 50, answer_empty_page},
    {51, 51, answer_device_list},
    {52, 52, answer_device_text},
    {53, 53, answer_device_edit},
    {70, 70, answer_save_store},
    {100, 100, answer_stop},
    {101, 101, answer_restart},
    {102, 102, answer_mount},
    {103, 103, answer_unmount},
    {104, 104, answer_backup},
    {105, 105, answer_save_and_move_logs},
    {200, 299, answer_device_form},
};
const int get_page_count = sizeof get_pages / sizeof get_pages[0];

const post_form post_forms[] = {
    {1, post_terminal},
    {2, post_settings},
    {3, post_create_device},
    {4, post_delete_device},
};
const int post_form_count = sizeof post_forms / sizeof post_forms[0];
