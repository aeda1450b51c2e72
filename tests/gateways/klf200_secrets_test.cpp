// The gateway password (the port's TTYASSIGN extra text) goes to the
// gateway and nowhere else: not into the log at any level, the hex dumps,
// the traces or the telegram ring; qovd.ini, which holds it, is its owner's.
#include <sys/stat.h>

#include "core/ini_file.h"
#include "tests/harness/daemon_harness.h"
#include "tests/gateways/klf200_fixture.h"

namespace {

constexpr const char* PASSWORD = "Geheim#42!";

std::string ring_text() {
  return std::string(log_ring.log_buffer.get(), log_ring.log_buffer_size);
}

class KlfSecrets : public KlfTest {};

TEST_F(KlfSecrets, ThePasswordReachesTheGatewayOnly) {
  set_param(P_LOGLEVEL, "5", 0);
  set_param(MP_TTYASSIGN, std::string("ttyKLF:KLF200:") + PASSWORD, 0);
  port->assign_extra = PASSWORD;
  init_klf200(port);
  const std::vector<qovtest::klf_frame> f = sent();
  ASSERT_EQ(commands(f), std::vector<uint16_t>({0x3000}));
  EXPECT_EQ(std::string(f[0].data.begin(), f[0].data.begin() + 10), PASSWORD);
  // The same frame typed on the terminal and looped back is traced without it.
  std::string typed = "3000";
  for (const char* c = PASSWORD; *c; c++) {
    char hex[4];
    std::snprintf(hex, sizeof hex, "%02X", static_cast<unsigned char>(*c));
    typed += hex;
  }
  write_klf200_hexstr(port, typed.c_str(), KLF200_TRACE_TERMINAL, 0);
  process_klf200_received(port, KLF200_TRACE_TERMINAL);
  answer(0x3001, {0});

  const std::string text = log();
  EXPECT_NE(text.find("TRXio [ttyKLF] <-- 3000|"), std::string::npos);
  EXPECT_NE(text.find("bytes withheld"), std::string::npos);
  EXPECT_NE(text.find("TRXio [ttyKLF] T-> 3000|"), std::string::npos);
  for (const std::string& secret : {std::string(PASSWORD), typed.substr(4), std::string("47 65 68 65")}) {
    EXPECT_EQ(text.find(secret), std::string::npos) << secret;
    EXPECT_EQ(ring_text().find(secret), std::string::npos) << secret;
  }
}

TEST_F(KlfSecrets, TheIniFileIsWrittenForItsOwnerOnly) {
  const std::string saved_root = rootdir;
  rootdir = root + "/";
  const std::string ini = rootdir + "qovd.ini";
  std::ofstream(ini) << "LOGLEVEL=1\n";
  chmod(ini.c_str(), 0644);
  set_param(MP_TTYASSIGN, std::string("ttyKLF:KLF200:") + PASSWORD, 0);
  write_current_paramset();
  struct stat st {};
  ASSERT_EQ(stat(ini.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_NE(qovtest::read_file(ini).find(std::string("TTYASSIGN=ttyKLF:KLF200:") + PASSWORD), std::string::npos);
  EXPECT_EQ(log().find(PASSWORD), std::string::npos);
  rootdir = saved_root;
}

}  // namespace
