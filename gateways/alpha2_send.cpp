// Pending values sent to Alpha2 controllers: once a second every controller
// whose waiting times have passed gets its lists in one change document,
// posted from a child. Lists stay pending when the child cannot be started.
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <string>

#include "core/children.h"
#include "core/config.h"
#include "core/http_client.h"
#include "core/log.h"
#include "core/xml_tree.h"
#include "gateways/alpha2_controller.h"
#include "gateways/alpha2_device.h"
#include "gateways/gateways.h"

namespace {

// The lists a change child took along, so that they can be put back when
// the controller did not answer.
struct sent_values : child_data {
  std::string address;
  uint16_t port = 0;
  alpha2_pending_list lists[ALPHA2_AREAS + 2];  // vacation, controller, heat areas 1..12
};

alpha2_pending_list& list_at(alpha2_controller& c, int i) {
  return i == 0 ? c.vacation_list : i == 1 ? c.controller_list : c.area_list[i - 2];
}

std::unique_ptr<sent_values> take_lists(alpha2_controller& c) {
  auto sent = std::make_unique<sent_values>();
  sent->address = c.address;
  sent->port = c.port;
  for (int i = 0; i < ALPHA2_AREAS + 2; i++) sent->lists[i].swap(list_at(c, i));
  return sent;
}

// Exit callback of a change child: a controller that did not answer gets the
// values back (newer values queued meanwhile win); an answer is applied.
void exec_handler_alpha2_send(int16_t type, uint32_t number, int16_t channel, int status, child_data* data,
                              const char* outpath) {
  auto* sent = dynamic_cast<sent_values*>(data);
  if (status != 0 && sent) {
    alpha2_controller* c = alpha2_adr_hash(sent->address.c_str(), sent->port, 1);
    for (int i = 0; c && i < ALPHA2_AREAS + 2; i++)
      for (const alpha2_pending_value& v : sent->lists[i]) {
        bool newer = false;
        for (const alpha2_pending_value& now : list_at(*c, i)) newer = newer || !std::strcmp(now.name, v.name);
        if (!newer) list_at(*c, i).push_back(v);
      }
  }
  exec_handler_alpha2_all(type, number, channel, status, data, outpath);
}

// The document after the HTTP head.
const char* body_of(const std::string& answer) {
  for (size_t at = answer.find('\n'); at != std::string::npos; at = answer.find('\n', at + 1)) {
    if (answer.compare(at + 1, 1, "\n") == 0) return answer.c_str() + at + 2;
    if (answer.compare(at + 1, 2, "\r\n") == 0) return answer.c_str() + at + 3;
  }
  return nullptr;
}

// The first element of that tag in document order (the parser bounds the depth).
xml_node* find_anywhere(xml_node* node, const char* tag) {
  for (; node; node = node->next) {
    if (node->tag && !std::strcmp(node->tag, tag)) return node;
    if (xml_node* below = find_anywhere(node->child, tag)) return below;
  }
  return nullptr;
}

[[noreturn]] void send_child(const std::string& address, uint16_t port, const std::string& id, const std::string& doc,
                             bool read_again) {
  alpha2_child_setup();
  const int verbose = static_cast<int>(par_num(P_XMLDEBUG_LOG) & 4);
  if (par_num(P_LOGLEVEL) >= 1) ddprintf("%s", doc.c_str());
  std::string why;
  const std::optional<std::string> answer = http_request(address.c_str(), port, "/data/changes.xml", doc.c_str(),
                                                         verbose, 60, &why);
  if (!answer) {
    // A refused connection is logged where it is made.
    if (why != "no connection")
      write_syslog(4, "Alpha2(%s:%hu/%s) update error! %s", address.c_str(), port, id.c_str(), why.c_str());
    _exit(1);  // not answered: the values stay pending
  }
  const char* body = body_of(*answer);
  std::string text = body ? body : "";
  if (par_num(P_LOGLEVEL) >= 1) ddprintf("*** RETURN(%hd) ***\n%s", static_cast<short>(text.size()), text.c_str());
  xml_node* tree = create_xml_tree(text.data(), 1, static_cast<int>(par_num(P_XMLDEBUG_LOG) & 3));
  xml_node* response = find_anywhere(tree, "COMMANDRESPONSE");
  const char* error = response ? xml_get_data(xml_fbt(response, "ERRORNUMBER")) : nullptr;
  const bool ok = error && std::strtol(error, nullptr, 10) == 0 && *error;
  free_xml_tree(tree);
  if (!ok) {
    write_syslog(4, "Alpha2(%s:%hu/%s) update error!", address.c_str(), port, id.c_str());
    _exit(0);
  }
  if (read_again) {
    sleep(5);
    alpha2_get_xmlvalues(address.c_str(), port);
  }
  _exit(0);
}

void send_controller(alpha2_controller& c, time_t now) {
  int changes = 0, mode_changes = 0;
  if (!c.controller_list.empty()) changes++;
  if (!c.vacation_list.empty()) changes++;
  for (const auto& list : c.area_list)
    for (const alpha2_pending_value& v : list) {
      if (std::strcmp(v.name, "T_ACTUAL") != 0) changes++;
      if (!std::strcmp(v.name, "PARTY") || !std::strcmp(v.name, "HEATAREA_MODE") || !std::strcmp(v.name, "PRESENCE"))
        mode_changes++;
    }
  c.last_send = now;
  c.next_query = now + (changes ? 60 : 10);
  const std::string doc = alpha2_change_document(c);
  const pid_t pid = fork();
  if (pid < 0) {
    // Nothing was sent: the values go with the next run.
    write_syslog(3, "fork() %s", std::strerror(errno));
    return;
  }
  if (pid == 0) send_child(c.address, c.port, c.id.value_or(""), doc, changes != 0);
  add_child_process(pid, exec_handler_alpha2_send, ALPHA2_TYPE, 0, 0, take_lists(c), "QOV38xxxxx Alpha2.setparameters");
  if (mode_changes) {
    c.next_query = now + 15;
    for (device* dev = device_list; dev; dev = dev->next) {
      alpha2_device* d = alpha2_of(dev);
      if (d && alpha2_submodel(d) == 0 && d->address && *d->address == c.address && d->port == c.port)
        d->last_check = now - 15;
    }
  }
}

}  // namespace

void process_alpha2_cmd_values() {
  const time_t now = alpha2_clock();
  for (alpha2_controller& c : alpha2_controllers) {
    if (alpha2_nothing_pending(c) || now <= c.last_send + 4 || now < c.next_query - 58) continue;
    send_controller(c, now);
  }
}
