// Every creation form submitted as the page shows it: the device reaches the
// controller with the HomeMatic type the form preselected from the shipped
// base device list, or, without such a list, with its family's default type;
// a creation while the last one is still being announced is refused with the
// time to wait.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <regex>
#include <string>

#include "tests/harness/binrpc_wire.h"
#include "tests/harness/raw_rpc_client.h"
#include "tests/webpages/pages_fixture.h"

namespace pages_test {
namespace {

// The body a browser posts for the first form of the page left as it is:
// text and hidden inputs with their values, ticked boxes, each select's
// selected option (or its first).
std::string untouched_form_body(const std::string& page) {
  const size_t open = page.find("<form"), close = page.find("</form>", open);
  const std::string form = page.substr(open, close == std::string::npos ? std::string::npos : close - open);
  std::string body;
  auto add = [&](const std::string& name, const std::string& value) {
    body += (body.empty() ? "" : "&") + name + "=" + form_encode(value);
  };
  const std::regex field(R"(<(input|select)\b([^>]*)>)");
  const std::regex name_attr(R"(name='([^']*)')"), value_attr(R"(value='([^']*)')");
  const std::regex option(R"(<option\b([^>]*)>)");
  for (auto it = std::sregex_iterator(form.begin(), form.end(), field); it != std::sregex_iterator(); ++it) {
    const std::string attrs = (*it)[2];
    std::smatch n, v;
    if (!std::regex_search(attrs, n, name_attr)) continue;
    if ((*it)[1] == "input") {
      if (attrs.find("type='submit'") != std::string::npos) continue;
      if (attrs.find("type='checkbox'") != std::string::npos && attrs.find("checked") == std::string::npos) continue;
      add(n[1], std::regex_search(attrs, v, value_attr) ? std::string(v[1]) : "");
      continue;
    }
    if (attrs.find("disabled") != std::string::npos) continue;
    const size_t from = static_cast<size_t>(it->position() + it->length());
    const std::string options = form.substr(from, form.find("</select>", from) - from);
    std::string chosen;
    bool first = true;
    for (auto o = std::sregex_iterator(options.begin(), options.end(), option); o != std::sregex_iterator(); ++o) {
      const std::string oattrs = (*o)[1];
      std::smatch ov;
      const std::string value = std::regex_search(oattrs, ov, value_attr) ? std::string(ov[1]) : "";
      if (first || oattrs.find(" selected") != std::string::npos) chosen = value;
      if (oattrs.find(" selected") != std::string::npos) break;
      first = false;
    }
    add(n[1], chosen);
  }
  return body;
}

// The controller's view: each device's HomeMatic type, as listDevices gives it.
std::map<std::string, std::string> listed_types(uint16_t rpc_port) {
  std::map<std::string, std::string> out;
  auto m = qovtest::rpc_exchange(rpc_port, qovtest::encode_request("listDevices", {qovtest::v_str("logic-id")}), 3000);
  if (!m) return out;
  for (const auto& d : m->result.items) {
    const qovtest::Value* address = d.member("ADDRESS");
    const qovtest::Value* type = d.member("TYPE");
    if (address && type && address->s.find(':') == std::string::npos) out[address->s] = type->s;
  }
  return out;
}

class CreationTypes : public PagesDaemon {
 protected:
  // Posts the page's form untouched; the address of the device it made.
  std::string create_untouched(const std::string& page) {
    const std::string form = body_of(get("/p?m=" + page));
    const std::string body = untouched_form_body(form);
    const auto before = listed_types(env_.rpc_port());
    const std::string answer = post("/p?m=3", body);
    EXPECT_NE(answer.find("Aktueller Status:"), std::string::npos) << body << "\n" << answer;
    std::string made;
    EXPECT_TRUE(qovtest::wait_until(
        [&] {
          for (const auto& [address, type] : listed_types(env_.rpc_port()))
            if (!before.count(address)) made = address;
          return !made.empty();
        },
        5000))
        << "nothing created by " << body;
    // The next creation waits until the controller has this one.
    EXPECT_TRUE(qovtest::wait_until([&] { return get("/p?m=51").find("processing") == std::string::npos; }, 10000));
    return made;
  }
};

TEST_F(CreationTypes, EachFamilysFormCreatesTheTypeItPreselects) {
  std::filesystem::copy_file(std::string(QOVD_SOURCE_DIR) + "/data/devicelist.inc", env_.root() + "devicelist.inc",
                             std::filesystem::copy_options::overwrite_existing);
  start();
  connect_controller();
  const struct {
    const char* page;
    const char* address_start;
    const char* type;
  } cases[] = {
      {"228", "QOV28", "HM-RC-19"},       // system timer
      {"202", "QOV02", "HM-LC-Sw1-Pl"},   // FS20 switch
      {"204", "QOV04", "HM-LC-Dim1L-Pl"}, // FS20 dimmer
      {"233", "QOV33", "HM-PB-2-WM"},     // EnOcean key, from its own choice
      {"225", "QOV25", "HM-EM-CCM"},      // wM-Bus meter
      {"219", "QOV19", "HM-RC-8"},        // KLF 200 scenes
      {"219&dtype2=1", "QOV19", "HM-LC-Bl1-FM"},  // KLF 200 blind
      {"290&dtype2=2", "QOV90", "HM-CC-TC"},      // wrapper thermostat
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.page);
    const std::string made = create_untouched(c.page);
    EXPECT_EQ(made.rfind(c.address_start, 0), 0u) << made;
    EXPECT_EQ(listed_types(env_.rpc_port())[made], c.type);
  }
  // The image list for the front end was written from the shipped list.
  const std::string images = qovtest::read_file(env_.sys("/var/cache/qovd_devimages.ini"));
  EXPECT_EQ(images.rfind(env_.sys("/www/config/img/devices/50/") + "\nhm-lc-sw1-pl_thumb\n", 0), 0u) << images;
}

TEST_F(CreationTypes, WithoutABaseListTheFamilysDefaultTypeIsTaken) {
  std::filesystem::remove(env_.root() + "devicelist.inc");
  start();
  connect_controller();
  const std::string form = body_of(get("/p?m=202"));
  EXPECT_EQ(form.find("<select name='dbase'"), std::string::npos);
  const std::string made = create_untouched("202");
  EXPECT_EQ(listed_types(env_.rpc_port())[made], "HM-LC-Sw1-Pl");
  // A row reference the list does not have falls back the same way.
  post("/p?m=3", "dtype=4&dserial=9&dbase=10042");
  EXPECT_TRUE(qovtest::wait_until([&] { return listed_types(env_.rpc_port())["QOV0400009"] == "HM-LC-Dim1L-Pl"; },
                                  5000));
}

TEST_F(CreationTypes, ASecondCreationWhileTheFirstIsAnnouncedIsRefusedWithTheTimeToWait) {
  start();
  connect_controller();
  post("/p?m=3", "dtype=2&dserial=1&dbase=10001");
  const std::string refused = post("/p?m=3", "dtype=2&dserial=2&dbase=10001");
  const std::regex wait_text("bitte in ([0-9]+) Sekunden noch einmal versuchen");
  std::smatch m;
  ASSERT_TRUE(std::regex_search(refused, m, wait_text)) << refused;
  const int seconds = std::stoi(m[1]);
  EXPECT_GE(seconds, 1);
  EXPECT_LE(seconds, 6);
  // The refusal stays on the page to be read (no refresh to the list).
  EXPECT_EQ(refused.find("HTTP-EQUIV='Refresh'"), std::string::npos);
  EXPECT_EQ(listed_types(env_.rpc_port()).count("QOV0200002"), 0u);
}

}  // namespace
}  // namespace pages_test
