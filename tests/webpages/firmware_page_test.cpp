// The stick firmware pages through the running daemon: a DFU device in the
// stand-in USB tree, the target table, an archive built by the test, and
// stand-in DFU, mount and unmount programs that record what they were given.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "tests/harness/fake_sysfs.h"
#include "tests/webpages/pages_fixture.h"
#include "webpages/firmware_page.h"

namespace pages_test {
namespace {

// Sends page requests to a running daemon and compares what comes back with the traces the run
// leaves: calls.log, mounts.log, the update log and the syslog. The fixture lays out the target
// table, the archive, the scripts and the USB device first, and a test then calls start_with
// before its first request. Page 30 offers the choice of firmware, and page 31 with "fw" unpacks,
// erases, flashes and starts. The tests rewrite the table while the daemon runs, so each request
// must read it afresh. The last test calls the name helpers directly, without a daemon.
bool has(const std::string& page, const std::string& text) { return page.find(text) != std::string::npos; }

// The assertion needs a void function and leaves only this helper: after a failed command the test
// is marked as failed but goes on.
void run(const std::string& command) { ASSERT_EQ(std::system(command.c_str()), 0) << command; }

class FirmwarePage : public PagesDaemon {
 protected:
  void SetUp() override {
    PagesDaemon::SetUp();
    const std::string root = env_.root();
    qovtest::make_dirs(root + "dfu");
    // The device used here, ATmega32U4, fits both entries as a prefix, so the order of the lines
    // decides. The second entry has blanks around its '=', and the 300 characters at the end are a
    // line without any '='.
    qovtest::write_file(root + "dfu/table.txt", "# targets\nATmega32=atmega32\nATmega32U4 = atmega32u4\n" +
                                                    std::string(300, 'x') + "\n");
    // The stand-in DFU programmer: records its arguments, tells whether the
    // hex file is there, answers with the exit code of exit-<step> (0).
    qovtest::write_file(root + "fake-dfu",
                        "#!/bin/sh\necho \"$@\" >> calls.log\n"
                        "if [ \"$1\" = flash ] && [ -f \"$3\" ]; then echo \"hex $(cat \"$3\")\" >> calls.log; fi\n"
                        "echo \"output of $1\"\nexit $(cat exit-$1 2>/dev/null || echo 0)\n");
    // The ini commands start the script by its path, which needs the execute bit.
    chmod((root + "fake-dfu").c_str(), 0755);
    qovtest::make_dirs(env_.sys("/bin"));
    // Both scripts append to one mounts.log under an absolute path, so the order of the calls is
    // kept and the daemon's working folder does not matter.
    for (const char* tool : {"mount", "umount"}) {
      qovtest::write_file(env_.sys(std::string("/bin/") + tool),
                          std::string("#!/bin/sh\necho ") + tool + " \"$@\" >> " + root + "mounts.log\n");
      chmod(env_.sys(std::string("/bin/") + tool).c_str(), 0755);
    }
    const std::string src = root + "src";
    qovtest::make_dirs(src);
    qovtest::write_file(src + "/cul_v3.hex", ":00000001FF\n");
    qovtest::write_file(src + "/cun_v3.hex", ":00000001FF\n");
    // The archive carries the name of the target, and -C keeps the folder out of the member names,
    // so they are the plain names the page offers.
    run("tar czf " + root + "dfu/atmega32.tgz -C " + src + " cul_v3.hex cun_v3.hex");
    sysfs_.plug(dfu_device("DFU ATmega32U4"));
  }
  // The product string is what the pages get the device name from: "DFU ATmega32U4" becomes
  // ATmega32U4. The name 1-1.4 is the one to give to unplug.
  static qovtest::fake_usb_device dfu_device(const std::string& product) {
    qovtest::fake_usb_device d;
    d.name = "1-1.4";
    d.vendor = "03eb";
    d.product_id = "2ff4";
    d.product = product;
    return d;
  }
  // Entries in `more` follow the three defaults. A test that passes its own DFU-ERASE relies on
  // the later line taking the place of the earlier one.
  void start_with(const std::vector<std::string>& more = {}) {
    std::vector<std::string> ini = {"DFU-ERASE=./fake-dfu erase $TARGET$", "DFU-FLASH=./fake-dfu flash $TARGET$ $HEXFILE$",
                                    "DFU-START=./fake-dfu start $TARGET$"};
    ini.insert(ini.end(), more.begin(), more.end());
    start(ini);
  }
  // Tests also call this before any command has run and expect an empty text then.
  std::string calls() const { return qovtest::read_file(env_.root() + "calls.log"); }
  std::string mounts() const { return qovtest::read_file(env_.root() + "mounts.log"); }

  // env_ belongs to the base class and is therefore constructed before this member reads its
  // sysroot.
  qovtest::fake_sysfs sysfs_{env_.sysroot()};
};

TEST_F(FirmwarePage, TheArchiveIsListedAndTheThreeStepsRun) {
  start_with();
  std::string page = body_of(get("/p?m=30"));
  // The page names the device, not the target: ATmega32U4 is shown although the table leads to
  // atmega32.
  EXPECT_TRUE(has(page, "<p style='color:green'><b>Ger&auml;t 'ATmega32U4' bereit zum Update!</b></p>"))
      << "the shorter prefix listed first wins:\n" << page;
  EXPECT_TRUE(has(page, "<form style='margin:0;padding:0;' method='get' action='/p' target=''><input type='hidden' "
                        "name='m' value='31'/><input type='hidden' name='sid' value='<!SID!>'/>\n"
                        "<center>Firmware:&nbsp;<select name='fw'>\n"
                        "<option value=\"cul_v3.hex\">cul_v3.hex</option>\n<option value=\"cun_v3.hex\">cun_v3.hex</option>\n"
                        "</select></center><br>\n"));
  EXPECT_TRUE(has(page, "</form>\n</body></html>"));
  EXPECT_TRUE(has(body_of(get("/p?m=31")), "<select name='fw'>")) << "31 without \"fw\" offers the choice";

  page = body_of(get("/p?m=31&fw=cul_v3.hex"));
  EXPECT_TRUE(has(page, "<h3>Firmware-Update</h3>"));
  EXPECT_TRUE(has(page, "<br>unpack 'atmega32.tgz'<br>\nerase atmega32 - OK<br>\nflash atmega32 'cul_v3.hex' - OK<br>\n"
                        "start atmega32 - OK<br>\n<p><a href='/p?sid=<!SID!>&m=55'>"))
      << page;
  const std::string c = calls();
  EXPECT_TRUE(has(c, "erase atmega32\n")) << c;
  EXPECT_TRUE(has(c, "hex :00000001FF\n")) << "the hex file is there while the run lasts";
  EXPECT_TRUE(has(c, "start atmega32\n"));
  // "flash atmega32 " is 15 characters long, so the path starts at `at` + 15 and runs to the end
  // of that line. Without the assertion below, a missing line would make the arithmetic start from
  // npos.
  const size_t at = c.find("flash atmega32 ");
  ASSERT_NE(at, std::string::npos);
  const std::string hexfile = c.substr(at + 15, c.find('\n', at) - at - 15);
  EXPECT_EQ(hexfile.rfind(env_.sys("/tmp/qovd-fw-"), 0), 0u) << "a private folder below /tmp: " << hexfile;
  EXPECT_FALSE(qovtest::file_exists(hexfile)) << "and it is gone after the run";
  // Comparing the whole file proves one mount followed by one umount, both on the mount point
  // below the test's own root.
  EXPECT_EQ(mounts(), "mount -t usbfs none " + env_.sys("/proc/bus/usb") + "\numount " + env_.sys("/proc/bus/usb") + "\n");
  const std::string log = qovtest::read_file(env_.sys("/tmp/fwupdate.log"));
  // The log shows the command with its target filled in and " 2>&1" added, so error output is
  // caught as well.
  EXPECT_TRUE(has(log, "\nCommand: ./fake-dfu erase atmega32 2>&1\noutput of erase\n")) << log;

  // An erase that fails stops the run; usbfs is unmounted all the same.
  qovtest::write_file(env_.root() + "exit-erase", "3\n");
  // The scripts only append, so without emptying both logs the lines of the first run would
  // satisfy or spoil the checks below.
  qovtest::write_file(env_.root() + "calls.log", "");
  qovtest::write_file(env_.root() + "mounts.log", "");
  page = body_of(get("/p?m=31&fw=cul_v3.hex"));
  // The paragraph directly after the error shows that no further step was reported.
  EXPECT_TRUE(has(page, "erase atmega32 - <b>ERROR exit(3)</b><br>\n<p>")) << page;
  EXPECT_FALSE(has(page, "flash atmega32"));
  EXPECT_EQ(calls(), "erase atmega32\n");
  EXPECT_TRUE(has(mounts(), "umount "));
  // The first run did log "output of start" and this one never got that far, so finding it would
  // mean old text was kept.
  EXPECT_EQ(qovtest::read_file(env_.sys("/tmp/fwupdate.log")).find("output of start"), std::string::npos)
      << "the log starts again with each run";

  // A firmware name that is no plain file name, or not in the archive.
  for (const char* fw : {"..%2F..%2Fetc%2Fpasswd", "missing.hex", "a%3Bb"}) {
    // The names reach the daemon encoded: %2F stands for '/' and %3B for ';', so the last one
    // arrives as "a;b".
    page = body_of(get(std::string("/p?m=31&fw=") + fw));
    EXPECT_TRUE(has(page, "nicht gefunden!</b></p>")) << fw << "\n" << page;
    EXPECT_FALSE(has(page, "erase atmega32")) << fw;
  }
}

// A small archive that unpacks to very much, or to very many files, is not
// unpacked; the listing and the run happen in a child, so that the loop
// serves other pages meanwhile.
TEST_F(FirmwarePage, ArchivesBeyondTheLimitsAreNotUnpackedAndTheLoopWaitsForNone) {
  // The two seconds of sleep matter only for the last part of this test; the refused archives
  // never get to the erase.
  start_with({"DFU-ERASE=sleep 2 && ./fake-dfu erase $TARGET$"});
  const std::string root = env_.root();
  const std::string src = root + "src";
  // The 100 MB of zeros pack to less than 1 MB, so the size of the archive file gives no hint of
  // what it unpacks to.
  run("truncate -s 100M " + src + "/zeros.hex && tar czf " + root + "dfu/bomb.tgz -C " + src +
      " cul_v3.hex zeros.hex && rm " + src + "/zeros.hex");
  EXPECT_LT(std::filesystem::file_size(root + "dfu/bomb.tgz"), 1024u * 1024u);
  qovtest::make_dirs(src + "/many");
  std::string names;
  // Counting from 0 up to and including the limit makes one member too many: 17 files, f0 to f16,
  // for a limit of 16.
  for (int i = 0; i <= static_cast<int>(DFU_MEMBERS_LIMIT); i++) {
    qovtest::write_file(src + "/many/f" + std::to_string(i) + ".hex", ":00000001FF\n");
    names += " f" + std::to_string(i) + ".hex";
  }
  run("tar czf " + root + "dfu/many.tgz -C " + src + "/many" + names);
  // zip stores the names as given, so the command changes into the folder first to get plain
  // member names.
  run("cd " + src + "/many && zip -q " + root + "dfu/manyzip.zip" + names);
  for (const char* target : {"bomb", "many", "manyzip"}) {
    SCOPED_TRACE(target);
    qovtest::write_file(root + "dfu/table.txt", std::string("ATmega=") + target + "\n");
    // f1.hex is a member of both "many" archives but not of "bomb". The same error for all three
    // shows that the limits are checked before the name is looked up.
    const std::string page = body_of(get("/?m=31&fw=f1.hex"));
    EXPECT_TRUE(has(page, "<p style='color:red'><b>Firmware-Archiv unzul&auml;ssig!</b></p>")) << page;
    EXPECT_FALSE(has(page, "erase ")) << page;
  }
  EXPECT_TRUE(logged("firmware archive dfu/bomb refused: more than 4194304 bytes unpacked"));
  EXPECT_TRUE(logged("firmware archive dfu/many refused: more than 16 members"));
  EXPECT_TRUE(calls().empty());
  for (const std::string& name : qovtest::list_dir(env_.sys("/tmp")))
    EXPECT_EQ(name.find("qovd-fw-"), std::string::npos) << "the unpacking folders are gone";

  // A run whose erase takes two seconds: the loop answers another page meanwhile.
  qovtest::write_file(root + "dfu/table.txt", "ATmega=atmega32\n");
  // The flag is read while the thread may be writing it, so it has to be atomic. `page` is a plain
  // string and may be read only after the join.
  std::atomic<bool> flashed{false};
  std::string page;
  std::thread flashing([&] {
    page = body_of(get("/?m=31&fw=cul_v3.hex", 15000));
    flashed = true;
  });
  // Half a second lets the run get into its two-second erase and leaves about 1.5 seconds of it
  // for the other request.
  usleep(500 * 1000);
  EXPECT_TRUE(has(body_of(get("/?m=50", 1500)), "<body>\n</body></html>"));
  EXPECT_FALSE(flashed) << "the other page came while the run went on";
  flashing.join();
  EXPECT_TRUE(has(page, "erase atmega32 - OK<br>\nflash atmega32 'cul_v3.hex' - OK<br>\nstart atmega32 - OK<br>\n"))
      << page;
  // The daemon itself must have outlived both the refusals and the long run.
  EXPECT_TRUE(qovtest::process_alive(pid_));
}

// The sizes come from a listing that an owner or group name with blanks
// cannot shift, and an unpack that fails or is cut ends the run before
// anything is erased; an owner with blanks in a good archive changes nothing.
TEST_F(FirmwarePage, FalseSizesAndFailedUnpacksStopTheRunBeforeTheErase) {
  start_with();
  const std::string root = env_.root();
  const std::string src = root + "src";
  qovtest::write_file(src + "/fw.hex", ":00000001FF\n");
  // Fifteen members of 5 MB (each beyond the file size limit) whose owner
  // and group hold a blank: a name-based listing shows their sizes as 0.
  qovtest::make_dirs(src + "/big");
  std::string names;
  // Fifteen members and fw.hex make 16, which is just within the member limit, so only the sizes
  // can cause the refusal. Each 5 MB file alone exceeds the 4194304 bytes.
  for (int i = 1; i <= 15; i++) {
    run("truncate -s 5M " + src + "/big/m" + std::to_string(i) + ".bin");
    names += " big/m" + std::to_string(i) + ".bin";
  }
  run("tar czf " + root + "dfu/blanks.tgz --owner='a b' --group='c d' -C " + src + " fw.hex" + names);
  run("rm -r " + src + "/big");
  // An archive cut in the middle of its second member: listed, fw.hex
  // unpacked, then tar fails.
  run("head -c 65536 /dev/urandom > " + src + "/noise.bin && tar czf " + src + "/whole.tgz -C " + src +
      " fw.hex noise.bin && head -c 40000 " + src + "/whole.tgz > " + root + "dfu/cut.tgz");
  // A good archive whose owner holds a blank.
  run("tar czf " + root + "dfu/owned.tgz --owner='a b' --group='c d' -C " + src + " fw.hex cul_v3.hex");

  // Random bytes hardly compress, so the 65536 bytes of noise.bin still fill the archive beyond
  // byte 40000, and the cut falls inside that member's data. The exit(2) expected for it is tar's
  // status for a fatal error.
  struct Case {
    const char* target;
    const char* shown;   // the error the page shows
    const char* logged;  // and its syslog line
  } cases[] = {
      {"blanks", "<p style='color:red'><b>Firmware-Archiv unzul&auml;ssig!</b></p>",
       "firmware archive dfu/blanks refused: more than 4194304 bytes unpacked"},
      {"cut", "<p style='color:red'><b>Firmware-Archiv nicht entpackt!</b></p>",
       "firmware archive dfu/cut not unpacked: exit(2)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target);
    qovtest::write_file(root + "dfu/table.txt", std::string("ATmega=") + c.target + "\n");
    const std::string page = body_of(get("/?m=31&fw=fw.hex", 15000));
    // The error must follow the unpack line directly, with no step in between.
    EXPECT_TRUE(has(page, std::string("<br>unpack '") + c.target + ".tgz'<br>\n" + c.shown)) << page;
    EXPECT_FALSE(has(page, "erase ")) << page;
    EXPECT_FALSE(has(page, "flash ")) << page;
    EXPECT_TRUE(logged(c.logged)) << log();
  }
  EXPECT_EQ(calls(), "") << "nothing was erased or flashed";
  for (const std::string& name : qovtest::list_dir(env_.sys("/tmp")))
    EXPECT_EQ(name.find("qovd-fw-"), std::string::npos) << "the unpacking folders are gone";

  // A tar that knows no numeric owners lists nothing verbosely: nothing is
  // known of the sizes, and nothing is unpacked.
  qovtest::write_file(root + "dfu/table.txt", "ATmega=owned\n");
  {
    // The wrapper below is itself called tar and comes first in PATH, so it must reach the real
    // one by an absolute path or it would start itself again.
    const std::string tar = qovtest::file_exists("/usr/bin/tar") ? "/usr/bin/tar" : "/bin/tar";
    qovtest::make_dirs(root + "oldtar");
    // The blanks around $* let the pattern match the option as a whole word, also when it is the
    // first or last argument.
    qovtest::write_file(root + "oldtar/tar", "#!/bin/sh\ncase \" $* \" in *\" --numeric-owner \"*)\n"
                                             "  echo \"tar: unrecognized option '--numeric-owner'\" >&2; exit 1;;\nesac\n"
                                             "exec " + tar + " \"$@\"\n");
    chmod((root + "oldtar/tar").c_str(), 0755);
    // The value is copied because setenv may invalidate the pointer that getenv returned.
    const std::string path = std::getenv("PATH");
    // A running process keeps the environment it was started with. The daemon is therefore stopped
    // and started while PATH is changed, and PATH is put back at once for the test process.
    setenv("PATH", (root + "oldtar:" + path).c_str(), 1);
    env_.stop_all();
    start_with();
    setenv("PATH", path.c_str(), 1);
    const std::string page = body_of(get("/?m=31&fw=fw.hex"));
    EXPECT_TRUE(has(page, "<br>unpack 'owned.tgz'<br>\n<p style='color:red'><b>Firmware-Archiv unzul&auml;ssig!</b></p>"))
        << page;
    EXPECT_TRUE(logged("firmware archive dfu/owned refused: the listing does not describe every member"));
    EXPECT_EQ(calls(), "");
    // Another restart gives the daemon the ordinary PATH again.
    env_.stop_all();
    start_with();
  }
  // The same archive now goes through, so the refusal above came from the listing and not from the
  // archive.
  const std::string page = body_of(get("/?m=31&fw=fw.hex"));
  EXPECT_TRUE(has(page, "<br>unpack 'owned.tgz'<br>\nerase owned - OK<br>\nflash owned 'fw.hex' - OK<br>\n"
                        "start owned - OK<br>\n"))
      << page;
  EXPECT_TRUE(has(calls(), "hex :00000001FF\n"));
}

TEST_F(FirmwarePage, DevicesTablesAndArchivesThatDoNotFit) {
  start_with();
  const std::string root = env_.root();
  // A device the table does not know.
  qovtest::write_file(root + "dfu/table.txt", "ATtiny=attiny\nATmega32U4=" + std::string(40, 'a') + "\n");
  // The second entry does fit the device, and its 51 characters are within the line limit; it is
  // the target name of 40 characters that is not accepted.
  EXPECT_TRUE(has(body_of(get("/?m=30")), "<p style='color:red'><b>Ger&auml;t 'ATmega32U4' nicht unterst&uuml;tzt!</b></p>\n</body></html>"));
  EXPECT_TRUE(logged("dfu-device 'ATmega32U4' not supported!"));
  qovtest::write_file(root + "dfu/table.txt", "ATmega=at;rm -rf\n");
  EXPECT_TRUE(has(body_of(get("/?m=30")), "nicht unterst&uuml;tzt!")) << "a target name the shell would read";
  // No archive.
  qovtest::write_file(root + "dfu/table.txt", "ATmega=atmega16\n");
  EXPECT_TRUE(has(body_of(get("/?m=30")), "<p style='color:red'><b>Firmware-Archiv 'atmega16.(zip|tgz)' nicht vorhanden!</b></p>"));

  // Archives whose members would leave their folder are not unpacked.
  const std::string src = root + "src";
  run("cd " + src + " && ln -s /tmp link && tar czf " + root + "dfu/linked.tgz link cul_v3.hex");
  // -P keeps the leading "../" that tar would otherwise strip, and the transform turns cul_v3.hex
  // into ../cul_v3.hex.
  run("tar czPf " + root + "dfu/dotted.tgz -C " + src + " --transform 's,^,../,' cul_v3.hex");
  run("tar czPf " + root + "dfu/absolute.tgz " + src + "/cul_v3.hex");
  for (const char* target : {"linked", "dotted", "absolute"}) {
    qovtest::write_file(root + "dfu/table.txt", std::string("ATmega=") + target + "\n");
    // The linked archive also holds an ordinary cul_v3.hex, the very file asked for. One bad
    // member is enough to refuse the whole archive.
    const std::string page = body_of(get("/?m=31&fw=cul_v3.hex"));
    EXPECT_TRUE(has(page, "<p style='color:red'><b>Firmware-Archiv unzul&auml;ssig!</b></p>")) << target << "\n" << page;
    EXPECT_FALSE(has(page, "erase ")) << target;
  }
  // The unpacking folder lies directly below /tmp, so "../cul_v3.hex" would have landed in /tmp.
  EXPECT_FALSE(qovtest::file_exists(env_.sys("/cul_v3.hex")));
  EXPECT_FALSE(qovtest::file_exists(env_.sys("/tmp/cul_v3.hex")));

  // A zip archive is listed from unzip's listing.
  run("cd " + src + " && zip -q " + root + "dfu/zipped.zip cul_v3.hex cun_v3.hex");
  qovtest::write_file(root + "dfu/table.txt", "ATmega=zipped\n");
  std::string page = body_of(get("/?m=30"));
  EXPECT_TRUE(has(page, "<option value=\"cul_v3.hex\">cul_v3.hex</option>\n<option value=\"cun_v3.hex\">cun_v3.hex</option>\n</select>"))
      << page;
  page = body_of(get("/?m=31&fw=cun_v3.hex"));
  EXPECT_TRUE(has(page, "<br>unpack 'zipped.zip'<br>\nerase zipped - OK<br>\nflash zipped 'cun_v3.hex' - OK<br>")) << page;

  // The update log is not written through a link at its place.
  unlink(env_.sys("/tmp/fwupdate.log").c_str());
  qovtest::write_file(root + "elsewhere", "keep\n");
  // symlink fails if the name exists, so the log of the earlier runs has to be removed first.
  ASSERT_EQ(symlink((root + "elsewhere").c_str(), env_.sys("/tmp/fwupdate.log").c_str()), 0);
  get("/?m=31&fw=cun_v3.hex");
  EXPECT_EQ(qovtest::read_file(root + "elsewhere"), "keep\n");

  // Without a DFU device.
  sysfs_.unplug("1-1.4");
  // The daemon was not restarted, so the USB tree must be searched again for each request.
  EXPECT_TRUE(has(body_of(get("/?m=30")), "<p style='color:red'><b>Kein DFU Ger&auml;t im Updatemodus gefunden!</b></p>"));
}

TEST_F(FirmwarePage, ACommandLineThatWouldNotFitIsNotRun) {
  // "./fake-dfu erase atmega32 " has 26 characters; with the 240 added here and the 5 of " 2>&1"
  // that makes the 271 in the syslog line.
  start_with({"DFU-ERASE=./fake-dfu erase $TARGET$ " + std::string(240, 'x')});
  const std::string page = body_of(get("/?m=31&fw=cul_v3.hex"));
  EXPECT_TRUE(has(page, "erase atmega32 - <b>ERROR exit(1)</b><br>\n")) << page;
  EXPECT_EQ(calls(), "") << "nothing ran, nothing cut";
  EXPECT_TRUE(logged("firmware command of 271 characters refused"));
}

// value_or("-") turns a missing result into a text that fails the comparison instead of throwing.
// Only a leading "DFU " is taken off a product name: "ATmega32U4 DFU" is accepted but stays whole.
TEST(FirmwareNames, DevicesTargetsFilesAndMembers) {
  EXPECT_EQ(dfu_device_name("DFU ATmega32U4").value_or("-"), "ATmega32U4");
  EXPECT_EQ(dfu_device_name("ATmega32U4 DFU").value_or("-"), "ATmega32U4 DFU");
  EXPECT_FALSE(dfu_device_name("CUL868").has_value());
  EXPECT_EQ(dfu_target("ATmega32 =  m32 \nATmega32U4=m32u4\n", "ATmega32U4").value_or("-"), "m32");
  EXPECT_EQ(dfu_target("AT=x\n", "ATtiny").value_or("-"), "x");
  // Upper and lower case count in the prefix, and an entry with nothing after its '=' gives no
  // target.
  EXPECT_FALSE(dfu_target("at32=x\nATmega=\n", "ATmega32").has_value());
  // The '=' comes after 109 characters here, beyond the part of the line that is read.
  EXPECT_FALSE(dfu_target("ATmega32 " + std::string(100, ' ') + "=x\n", "ATmega32").has_value())
      << "a line is read up to 80 characters";
  EXPECT_TRUE(plain_file_name("cul_v3.2-1.hex", 106));
  // Apart from the empty name and the two dot names, each of these holds a character that would
  // split a path or mean something to the shell.
  for (const char* bad : {"", ".", "..", "a/b", "a b", "a;b", "$(x)", "a'b"}) EXPECT_FALSE(plain_file_name(bad, 106)) << bad;
  EXPECT_FALSE(plain_file_name(std::string(107, 'a'), 106));
  // Two dots inside a name, as in b..c.hex, are harmless; what is refused is ".." as a whole path
  // component or a leading '/', even if only one line of the listing has it.
  EXPECT_TRUE(archive_members_contained("a.hex\ndir/\ndir/b..c.hex\n"));
  for (const char* bad : {"/etc/x\n", "../x\n", "a/../../x\n", "ok\n..\n"}) EXPECT_FALSE(archive_members_contained(bad)) << bad;
}

}  // namespace
}  // namespace pages_test
