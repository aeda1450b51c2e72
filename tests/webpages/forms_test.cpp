// The posted forms through the running daemon: the settings text written
// to qovd.ini and applied, the terminal to a stick on a pseudo-terminal,
// devices created and deleted with the stand-in controller told.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "tests/harness/binrpc_wire.h"
#include "tests/harness/fake_sysfs.h"
#include "tests/harness/pty_stick.h"
#include "tests/harness/raw_rpc_client.h"
#include "tests/webpages/pages_fixture.h"

namespace pages_test {
namespace {

using qovtest::CcuProcess;

const std::string PAGE_HEAD = "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nConnection: Close\r\n\r\n";

TEST_F(PagesDaemon, SettingsAreWrittenAppliedAndAnsweredWithTheRedirect) {
  start();
  const std::string answer = post("/addons/qovd/?m=2", "qovdconfig=listenport+%3D+9999%0Aloglevel%3D3%0Aloglevel%3D4");
  EXPECT_EQ(answer, "HTTP/1.1 302 Found\r\nLocation: http://127.0.0.1:8181/addons/qovd/?sid=<!SID!>&m=12\r\n\r\n");
  EXPECT_EQ(qovtest::read_file(env_.root() + "qovd.ini"), "LISTENPORT=9999\nLOGLEVEL=3\n;LOGLEVEL=4\n");
  // The new port acts only after a restart; the export file has the values.
  EXPECT_EQ(PAGE_HEAD, get("/?m=70").substr(0, PAGE_HEAD.size()));
  const std::string exported = qovtest::read_file(env_.sys("/var/cache/qovd_params.ini"));
  EXPECT_EQ(exported.substr(0, exported.find('\n')), std::to_string(env_.http_port()));
  EXPECT_NE(exported.find("\n3\n"), std::string::npos) << "LOGLEVEL 3 at once";

  // The login: the user stays in qovd.ini, the password only as a hash.
  post("/?m=2", "qovdconfig=" + form_encode("USERLOGIN=admin:Sehr geheim!\nLOGLEVEL=2\nLOGFILE=" + env_.root() +
                                             "qovd.log"));
  EXPECT_EQ(qovtest::read_file(env_.root() + "qovd.ini"),
            "USERLOGIN=admin\nLOGLEVEL=2\nLOGFILE=" + env_.root() + "qovd.log\n");
  const std::string pwd = qovtest::read_file(env_.root() + "qovd.pwd");
  EXPECT_EQ(pwd.rfind("$6$", 0), 0u) << pwd;
  EXPECT_EQ(pwd.find("geheim"), std::string::npos);
  struct stat st {};
  ASSERT_EQ(stat((env_.root() + "qovd.pwd").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(log().find("geheim"), std::string::npos) << "the password is never logged";
  // Without ':' the login and the file stay; an empty value removes the file.
  post("/?m=2", "qovdconfig=" + form_encode("USERLOGIN=other\nLOGFILE=" + env_.root() + "qovd.log"));
  EXPECT_EQ(qovtest::read_file(env_.root() + "qovd.pwd"), pwd);
  EXPECT_NE(qovtest::read_file(env_.root() + "qovd.ini").find("USERLOGIN=admin\n"), std::string::npos);
  post("/?m=2", "qovdconfig=USERLOGIN%3D");
  EXPECT_FALSE(qovtest::file_exists(env_.root() + "qovd.pwd"));

  // An empty text puts the connection settings back; a post without the field is a 404.
  EXPECT_EQ(post("/?m=2", "qovdconfig=").rfind("HTTP/1.1 302 Found\r\n", 0), 0u);
  EXPECT_NE(qovtest::read_file(env_.root() + "qovd.ini").find("LISTENPORT=8700\n"), std::string::npos);
  EXPECT_EQ(post("/?m=2", "other=1"), "HTTP/1.1 404 Not Found\r\nConnection: Close\r\n\r\n");
}

TEST_F(PagesDaemon, TheTerminalSendsToTheStickAndKeepsItsPace) {
  cul_on_pty cul(env_);
  qovtest::pty_stick& stick = cul.stick;
  ASSERT_TRUE(stick.ok());
  start({"QOVINITCMD=X21"});
  ASSERT_TRUE(stick.wait_for("T01", 10000)) << "the stick's start-up";

  const std::string shown = post("/addons/qovd/?m=1", "dev=ttyACM0&cmd=F1234AB11+X21");
  EXPECT_TRUE(stick.wait_for("F1234AB11", 3000));
  EXPECT_TRUE(stick.wait_for("X21", 3000, 2)) << "split at blanks";
  EXPECT_EQ(shown.rfind(PAGE_HEAD, 0), 0u);
  EXPECT_NE(shown.find("content='2;URL=/addons/qovd/?sid=<!SID!>&m=16'"), std::string::npos) << shown;
  EXPECT_NE(shown.find("[ttyACM0] &lt;-T F1234AB11"), std::string::npos) << "the log follows the send:\n" << shown;

  // Again at once: refused. After the pause a hidden send gets the header alone.
  EXPECT_EQ(post("/?m=1", "dev=ttyACM0&cmd=V"),
            PAGE_HEAD + "<html><body><center><br><br><b>Try again...not that fast!</b></center></body></html>");
  usleep(950 * 1000);
  EXPECT_EQ(post("/?m=1", "dev=ttyACM0&cmd=%3EF1234AB00&hide=1"), PAGE_HEAD);
  EXPECT_EQ(stick.count("F1234AB00"), 0u) << "'>' feeds the receive path, nothing is sent";
  usleep(950 * 1000);
  EXPECT_EQ(post("/?m=1", "cmd=V"),
            PAGE_HEAD + "<html><body><center><br><br><b>TTY not set!</b></center></body></html>");
  usleep(950 * 1000);
  EXPECT_EQ(post("/?m=1", "dev=ttyS9<b>&cmd=V"),
            PAGE_HEAD + "<html><body><center><br><br><b>TTY(ttyS9&lt;b&gt;) ERROR... please reload!</b></center>"
                        "</body></html>");
  usleep(950 * 1000);
  const std::string ring = post("/?m=1", "dev=ttyACM0&cmd=V&hide=256");  // low byte 0: shown
  EXPECT_NE(ring.find("[ttyACM0] T-&gt; F1234AB00"), std::string::npos) << ring;
}

// The devices of the daemon as the stand-in's logic layer was told of them.
std::vector<std::string> announced(const qovtest::FakeCcu& ccu) {
  std::vector<std::string> out;
  for (const auto& c : ccu.calls(CcuProcess::Logic, "newDevices"))
    if (c.params.size() > 1)
      for (const auto& d : c.params[1].items)
        for (const auto& [k, v] : d.members)
          if (k == "ADDRESS" && v.s.find(':') == std::string::npos) out.push_back(v.s);
  return out;
}

std::vector<std::string> listed(uint16_t rpc_port) {
  std::vector<std::string> out;
  auto m = qovtest::rpc_exchange(rpc_port, qovtest::encode_request("listDevices", {qovtest::v_str("logic-id")}), 3000);
  if (!m) return out;
  for (const auto& d : m->result.items)
    for (const auto& [k, v] : d.members)
      if (k == "ADDRESS" && v.s.find(':') == std::string::npos) out.push_back(v.s);
  return out;
}

TEST_F(PagesDaemon, DevicesAreCreatedAndDeletedFromThePages) {
  start();
  connect_controller();
  // A system command device with two switch channels, a statistics wrapper.
  std::string list = post("/p?m=3", "dtype=28&dserial=7&dname=Pumpe&dbase=10001&dtype2=1&dcontrol=1&CHANNELS=2");
  EXPECT_NE(list.find("Aktueller Status:"), std::string::npos) << list;
  EXPECT_NE(list.find("<META HTTP-EQUIV='Refresh' CONTENT='1;URL=/p?sid=<!SID!>&m=51'>"), std::string::npos);
  EXPECT_NE(list.find("<option>processing ...</option>"), std::string::npos);
  ASSERT_TRUE(ccu_.wait_calls(CcuProcess::Logic, "newDevices", 1, 5000));
  // While the first waits for the controller, another is refused, and says so.
  EXPECT_NE(post("/p?m=3", "dtype=90&dserial=3&dbase=0|HM-WS550STH-I&dtype2=2").find("noch einmal versuchen!"),
            std::string::npos);
  ASSERT_TRUE(qovtest::wait_until(
      [&] {
        post("/p?m=3", "dtype=90&dserial=3&dbase=0|HM-WS550STH-I&dtype2=2");
        return announced(ccu_).size() == 2;
      },
      12000));
  EXPECT_EQ(announced(ccu_), (std::vector<std::string>{"QOV2801007", "QOV9002003"}));
  EXPECT_EQ(listed(env_.rpc_port()), (std::vector<std::string>{"QOV2801007", "QOV9002003"}));
  EXPECT_TRUE(logged("create QOV9002003 '' dtype=90&dserial=3"));

  // The same again: the device exists.
  ASSERT_TRUE(qovtest::wait_until([&] { return get("/p?m=51").find("processing") == std::string::npos; }, 8000));
  EXPECT_NE(post("/p?m=3", "dtype=28&dserial=7&dbase=10001&dtype2=1").find("Ger&auml;t existiert bereits!"),
            std::string::npos);
  EXPECT_NE(post("/p?m=3", "dtype=28&dserial=7").find("Aktueller Status:"), std::string::npos);
  EXPECT_TRUE(logged("create 'dtype=28&dserial=7' failed, no base-device!"));

  // Deleted: the controller is asked and the device goes with its answer.
  set_ccu_records({"QOV2801007\t+ Pumpe", "QOV9002003\t+ Klima"});
  EXPECT_NE(post("/p?m=4", "dselect=2801007&dselect=9002003").find("<option>processing ...</option>"),
            std::string::npos);
  ASSERT_TRUE(ccu_.wait_calls(CcuProcess::Logic, "deleteDevices", 1, 5000));
  EXPECT_EQ(ccu_.calls(CcuProcess::Logic, "deleteDevices")[0].params[1].items[0].s, "QOV2801007");
  EXPECT_TRUE(qovtest::wait_until([&] { return listed(env_.rpc_port()).size() == 1; }, 5000));
  EXPECT_EQ(listed(env_.rpc_port()), std::vector<std::string>{"QOV9002003"});
}

// Every number of the creation and deletion forms is read within its range
// (a sub-type of 9999999999999999 made "1000 * sub-type" overflow); out of
// range the device list shows its error and nothing is created.
TEST_F(PagesDaemon, FormNumbersOutOfRangeGetTheFormsError) {
  start();
  const char* const bad = "Fehler: Seriennummer oder Typ ung&uuml;ltig!";
  for (const char* body :
       {"dtype=28&dserial=7&dbase=10001&dtype2=9999999999999999", "dtype=90&dserial=3&dbase=0|X&dtype2=-1",
        "dtype=90&dserial=3&dbase=0|X&dtype2=100", "dtype=90&dserial=99999&dbase=0|X&dtype2=1",
        "dtype=9999999999999999999&dserial=1&dbase=0|X", "dtype=100&dserial=1&dbase=0|X",
        "dtype=28&dserial=-1&dbase=10001", "dtype=28&dserial=100000&dbase=10001", "dtype=x28&dserial=1&dbase=10001",
        "dtype=28&dserial=4294967303&dbase=10001"}) {
    SCOPED_TRACE(body);
    EXPECT_NE(post("/p?m=3", body).find(bad), std::string::npos);
  }
  for (const char* body : {"dselect=99999999999999999999", "dselect=-2800007", "dselect=10000000"}) {
    SCOPED_TRACE(body);
    EXPECT_NE(post("/p?m=4", body).find(bad), std::string::npos);
  }
  EXPECT_TRUE(listed(env_.rpc_port()).empty());
  EXPECT_TRUE(qovtest::process_alive(pid_));
}

}  // namespace
}  // namespace pages_test
