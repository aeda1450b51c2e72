// The device-log export command: the configured command runs as written, the
// folder and the moved file the daemon adds stay one argument each.
#include <fstream>

#include "core/config.h"
#include "daemon/main_loop.h"
#include "tests/core/tmp_root.h"

namespace {

// Sets the three device-log parameters, lets devlog_export_command() build the command line and,
// in two of the tests, hands that line to run_devlog_export(). An empty line means that there is
// nothing to run. The parameters are global, so each test ends by setting them back to empty
// strings.
class DevlogExport : public TmpRoot {};

TEST_F(DevlogExport, FolderAndMovedFileStayOneArgumentEach) {
  // Unquoted, this name would be split at the blank, and the shell would run the part behind the
  // semicolon, creating the file checked at the end.
  std::string folder = root + "/exp a;touch " + root + "/pwned";
  std::filesystem::create_directories(folder);
  std::string log = root + "/dev.log";
  std::ofstream(log) << "2026-01-01T00:00:00 QOV2800001:1.STATE 1\n";
  std::string script = root + "/export.sh";
  // The script records its argument count and then its second argument in a file inside the folder
  // it got as the first.
  std::ofstream(script) << "#!/bin/sh\necho \"$#\" > \"$1/args\"\nprintf '%s\\n' \"$2\" >> \"$1/args\"\n";
  chmod(script.c_str(), 0755);
  set_param(P_DEVLOGFILE, log, 0);
  set_param(P_DEVLOGMOVE, folder, 0);
  set_param(P_DEVLOGEXPORT, script, 0);

  std::string command = devlog_export_command();
  ASSERT_FALSE(command.empty());
  EXPECT_EQ(run_devlog_export(command), 0);
  std::string args = read_file(folder + "/args");
  EXPECT_EQ(args.substr(0, 2), "2\n") << args;
  std::string moved = args.substr(2);
  while (!moved.empty() && moved.back() == '\n') moved.pop_back();
  ASSERT_FALSE(moved.empty());
  // The second argument may be a name within the folder or a full path.
  EXPECT_TRUE(std::filesystem::exists(folder + "/" + moved) || std::filesystem::exists(moved)) << moved;
  EXPECT_FALSE(std::filesystem::exists(root + "/pwned"));
  set_param(P_DEVLOGFILE, "", 0);
  set_param(P_DEVLOGMOVE, "", 0);
  set_param(P_DEVLOGEXPORT, "", 0);
}

TEST_F(DevlogExport, NoDeviceLogMeansNoExport) {
  std::string folder = root + "/exp";
  std::filesystem::create_directories(folder);
  std::string marker = root + "/ran";
  set_param(P_DEVLOGFILE, root + "/missing.log", 0);
  set_param(P_DEVLOGMOVE, folder, 0);
  set_param(P_DEVLOGEXPORT, "touch " + marker, 0);
  EXPECT_EQ(devlog_export_command(), "");
  EXPECT_FALSE(std::filesystem::exists(marker));
  set_param(P_DEVLOGFILE, "", 0);
  set_param(P_DEVLOGMOVE, "", 0);
  set_param(P_DEVLOGEXPORT, "", 0);
}

TEST_F(DevlogExport, OverlongLineIsRefusedNotCut) {
  std::string folder = root;
  // Four parts of 121 characters add 484 to the root; each name alone stays within the usual limit
  // of 255.
  for (int i = 0; i < 4; i++) folder += "/" + std::string(120, 'f');
  std::filesystem::create_directories(folder);
  std::string log = root + "/dev.log";
  std::ofstream(log) << "x\n";
  set_param(P_DEVLOGFILE, log, 0);
  set_param(P_DEVLOGMOVE, folder, 0);
  set_param(P_DEVLOGEXPORT, "/bin/true", 0);
  std::string command = devlog_export_command();
  EXPECT_TRUE(command.empty());
  // Running the empty command reports failure with 1.
  EXPECT_EQ(run_devlog_export(command), 1);
  set_param(P_DEVLOGFILE, "", 0);
  set_param(P_DEVLOGMOVE, "", 0);
  set_param(P_DEVLOGEXPORT, "", 0);
}

}  // namespace
