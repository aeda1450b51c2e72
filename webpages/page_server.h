// The page server's own pieces shared by the page files: the request being
// answered, the page tables and the answers that wait for the controller.
#pragma once
#include <netinet/in.h>

#include <functional>
#include <optional>
#include <string>

// The request being answered.
struct page_call {
  int sock = -1;
  std::string host;
  std::string url;
  std::string path;
  std::string html_path;  // path, HTML-escaped, for the page texts
  sockaddr_in peer{};
};

// GET dispatch by the query field "m" (process_get_request).
void process_get_request(const page_call& call);
// POST dispatch by "m" (process_post_request); body as the request's length.
void process_post_request(const page_call& call, std::string& body);

// One page of a table: the page numbers it serves and what answers them.
struct get_page {
  int first, last;
  void (*answer)(const page_call& call, int m);
};
struct post_form {
  int m;
  void (*answer)(const page_call& call, std::string& body);
};
extern const get_page get_pages[];
extern const int get_page_count;
extern const post_form post_forms[];
extern const int post_form_count;

// The controller's answer to the device list script, none when it did not
// answer within the script engine's time limits.
using ccu_devices_reply = std::optional<std::string>;
// Finishes the answer once the controller's device list came (or did not):
// the connection stays open until then, and the loop goes on meanwhile.
void await_ccu_devices(const page_call& call, std::function<void(const ccu_devices_reply&)> finish);
