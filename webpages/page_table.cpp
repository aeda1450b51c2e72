// The pages by their number "m": one row per page or range of pages, and
// the forms that a POST reaches.
#include "webpages/pages.h"

const get_page get_pages[] = {
    {50, 50, answer_empty_page},
    {51, 51, answer_device_list},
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
