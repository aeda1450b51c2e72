// The device creation form (pages 200 to 299, type m - 200): sub-type
// choice, a free device number, the HomeMatic type under which the device
// is shown to the controller and the fields of the type.
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include "core/log.h"
#include "core/strutil.h"
#include "core/textblocks.h"
#include "core/thfile.h"
#include "registry/device.h"
#include "webpages/page_output.h"
#include "webpages/pages.h"

namespace {

// The sub-type choice of the types that have one.
struct sub_type_block {
  int type, block;
};
constexpr sub_type_block sub_type_blocks[] = {
    {1, 53},  {32, 53}, {19, 73}, {25, 61}, {28, 46}, {29, 50}, {35, 49},
    {36, 51}, {37, 52}, {38, 63}, {39, 71}, {90, 47}, {91, 54},
};

// The types numbered in blocks of 1000, whose number block is 44.
bool numbered_in_blocks(int type) {
  return type == 11 || type == 19 || type == 25 || type == 28 || type == 29 || (type >= 35 && type <= 40) ||
         type == 90 || type == 91;
}

// The eight kinds of an EnOcean key (type 33), in the order of the list.
struct labelled_type {
  const char* type;
  const char* option;
};
constexpr labelled_type enocean_key_types[] = {
    {"HM-RC-P1", "<option %s value='%d|%s'>Taster 1-Kanal</option>"},
    {"HM-PB-2-WM", "<option %s value='%d|%s'>Taster 2-Kanal</option>"},
    {"HM-PB-4-WM", "<option %s value='%d|%s'>Taster 4-Kanal</option>"},
    {"HM-RC-12", "<option %s value='%d|%s'>Taster 8-Kanal</option>"},
    {"HM-Sec-RHS", "<option %s value='%d|%s'>Drehgriffkontakt</option>"},
    {"HM-Sec-SC", "<option %s value='%d|%s'>Kontakt</option>"},
    {"HM-LC-Sw1PBU-FM", "<option %s value='%d|%s'>Schaltwippe</option>"},
    {"HM-Sec-SD", "<option %s value='%d|%s'>Gefahrenmelder</option>"},
};

// The HomeMatic types whose row references blocks 55 and 58 take.
constexpr const char* command_channel_types[] = {"HM-RC-19",        "HM-LC-Sw2-FM", "HM-LC-Bl1-FM",
                                                 "HM-LC-Dim1T-FM",  "VIR-LG-RGBW-DIM", "HM-Sec-Win",
                                                 "HM-LC-Ja1PBU-FM"};
constexpr const char* universal_kind_types[] = {"HM-RC-19",      "HM-LC-Sw2-FM",   "HM-Sec-SC",  "HM-Sen-MDIR-SM",
                                                "HM-Sec-SD",     "HM-LC-Bl1-FM",   "HM-LC-Dim1T-FM",
                                                "HM-Sec-RHS",    "HM-Sec-Key",     "HM-Sec-WDS"};

// BASE_ROW_REFERENCE + the row of the type in the base list, or 0 when it is missing.
template <size_t N>
std::string row_references(const char* const (&types)[N]) {
  std::string out;
  for (size_t i = 0; i < N; i++) {
    const int row = get_dev_id(types[i]);
    if (i) out += ',';
    out += std::to_string(row < 0 ? 0 : BASE_ROW_REFERENCE + row);
  }
  return out;
}

// The row of the type's default HomeMatic type, 0 when there is none.
int selected_row(int type, int sub_type) {
  const char* name = get_default_device(type, sub_type);
  if (!name) return 0;
  const int row = get_dev_id(name);
  return row < 0 ? 0 : row;
}

void write_sub_type_choice(int sock, int type, int sub_type) {
  for (const sub_type_block& s : sub_type_blocks) {
    if (s.type != type) continue;
    std::optional<std::string> text = get_text(s.block);
    if (text) print_block_text(sock, s.block, set_select_option(*text, sub_type));
    return;
  }
}

void write_number_block(int sock, int type, int sub_type) {
  const int serial = internal_get_new_dserial(type, sub_type);
  const int block = numbered_in_blocks(type) ? 44 : type == 41 ? 45 : 13;
  print_block(sock, block, serial);
}

void write_enocean_key_choice(int sock, int row) {
  print_block(sock, 43);
  page_send(sock, "<select name='dbase' size='1' onChange='showimage()'>");
  for (const labelled_type& k : enocean_key_types) {
    const int id = get_dev_id(k.type);
    page_printf(sock, k.option, id >= 0 && id == row ? "selected" : "", id < 0 ? 9999 : BASE_ROW_REFERENCE + id,
                k.type);
  }
  page_send(sock, "</select>\n");
}

void write_base_choice(int sock, int type, int sub_type, int row) {
  print_block(sock, 42);
  if (basedevice.empty()) return;
  page_printf(sock, "<select name='dbase' size='1'%s onChange='showimage()'>",
              type == 39 && sub_type == 3 ? " disabled" : "");
  for (size_t i = 0; i < basedevice.size(); i++)
    page_printf(sock, "<option %s value='%d'>%s</option>", static_cast<int>(i) == row ? "selected" : "",
                BASE_ROW_REFERENCE + static_cast<int>(i), html_escape(basedevice[i].label).c_str());
  page_send(sock, "</select>\n");
}

// The fields that only one type (and sub-type) has.
void write_type_fields(int sock, int type, int sub_type) {
  if (type == 1 || type == 8 || type == 12 || type == 13 || type == 31 || type == 32) {
    print_block(sock, 24, "");
  } else if (type == 3) {
    print_block(sock, 25, "");
  } else if (type == 6) {
    print_block(sock, 26, "");
  } else if (type == 28 && sub_type == 1) {
    print_block(sock, 55, row_references(command_channel_types).c_str());
  } else if ((type == 36 && sub_type >= 0 && sub_type <= 2) || (type == 37 && sub_type == 2)) {
    print_block(sock, 41, "");
  } else if (type == 37 && sub_type == 4) {
    print_block(sock, 67, "");
  } else if (type == 37 && sub_type == 0) {
    print_block(sock, 62, "");
  } else if (type == 40) {
    print_block(sock, 58, row_references(universal_kind_types).c_str());
  }
}

}  // namespace

std::string& set_select_option(std::string& text, int n) {
  static const char mark[] = "$selected$";
  constexpr size_t len = sizeof mark - 1;
  int index = 0;
  for (size_t at = text.find(mark); at != std::string::npos; at = text.find(mark, at + len)) {
    text.replace(at, len, index == n ? " selected " : std::string(len, ' '));
    index++;
  }
  return text;
}

void write_device_options(int sock, const std::string& path, int type, int sub_type) {
  write_page_header(sock);
  print_block(sock, 22, path.c_str());
  page_send(sock, "<body>\n");
  if (type == 0) {
    page_send(sock, "</body></html>");
    return;
  }
  print_block(sock, 19, path.c_str(), type);
  write_sub_type_choice(sock, type, sub_type);
  write_number_block(sock, type, sub_type);
  const int row = selected_row(type, sub_type);
  if (type == 33) {
    write_enocean_key_choice(sock, row);
  } else {
    write_base_choice(sock, type, sub_type, row);
    if (type <= 40) write_type_fields(sock, type, sub_type);
  }
  page_send(sock, "<br>");
  print_block(sock, 14, path.c_str(), BASE_ROW_REFERENCE + row);
  page_send(sock, "</body></html>");
}

void answer_device_form(const page_call& call, int m) {
  // A sub-type out of range shows the form of the first one.
  std::optional<std::string> sub = get_par("dtype2", call.url.c_str());
  const std::optional<long> sub_type = sub ? number_in_range(*sub, 0, 99) : std::nullopt;
  write_device_options(call.sock, call.html_path, m - 200, static_cast<int>(sub_type.value_or(0)));
}
