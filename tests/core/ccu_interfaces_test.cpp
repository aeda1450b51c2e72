/*
 * Checks how the controller's interface list is read from XML, changed in memory and written back.
 * The tests put a list file below a temporary system root, let parse_interfaces fill the global
 * interface_list, and compare what write_interfaces leaves on disk byte by byte.
 * init_ccu_interfaces is tested as the whole sequence, with the parameters deciding whether the
 * program's own entry is added. Because list and parameters are global, the fixture resets them
 * before each test.
 */
#include "core/ccu_interfaces.h"

#include <gtest/gtest.h>
#include <csignal>
#include <unistd.h>
#include <sys/wait.h>
#include <sys/resource.h>

#include <filesystem>

#include "core/config.h"
#include "tests/core/sysroot_fixture.h"

namespace {

// A path as the controller sees it. The put, get and exists helpers take it in this form, while
// the functions under test get the real path from file().
const char* kListPath = "/usr/local/etc/config/InterfacesList.xml";

// The uneven tabs and the blanks after </url> and </info> are the layout write_interfaces
// produces. Tidying them would break the byte comparisons.
std::string ipc(const std::string& name, const std::string& url, const std::string& info) {
  return "\t<ipc>\n\t \t<name>" + name + "</name>\n\t \t<url>" + url + "</url> \n\t \t<info>" + info +
         "</info> \n\t</ipc>\n";
}

std::string file_of(const std::string& blocks) {
  return "<?xml version=\"1.0\" encoding=\"utf-8\" ?> \n<interfaces v=\"1.0\">\n" + blocks + "</interfaces>\n";
}

const std::string kControllerList =
    file_of(ipc("BidCos-RF", "xmlrpc_bin://127.0.0.1:2001", "BidCos-RF") +
            ipc("VirtualDevices", "xmlrpc://127.0.0.1:39292/groups", "Virtual Devices") +
            ipc("HmIP-RF", "xmlrpc://127.0.0.1:2010", "HmIP-RF &amp; more") +
            ipc("OtherIface", "xmlrpc_bin://127.0.0.1:8701", "OtherIface"));

class InterfaceList : public SysRootTest {
 protected:
  std::string file() const { return at(kListPath); }
  void SetUp() override {
    SysRootTest::SetUp();
    // The list is global and would otherwise still hold the entries of the test before.
    interface_list.clear();
    set_param(P_ADD_INTERFACE, "0", 0);
    set_param(P_RPCHOST, "127.0.0.1", 0);
    set_param(P_RPCPORT, "8701", 0);
  }
};

TEST_F(InterfaceList, FileReadAndWrittenAgainIsByteExact) {
  put(kListPath, kControllerList);
  parse_interfaces(file().c_str());
  ASSERT_EQ(interface_list.size(), 4u);
  EXPECT_EQ(interface_list[2].info, "HmIP-RF &amp; more");  // no entity decoded
  // With the old file gone, equal content can only come from the writer.
  std::filesystem::remove(file());
  write_interfaces(file().c_str());
  EXPECT_EQ(get(kListPath), kControllerList);
  EXPECT_FALSE(exists(std::string(kListPath) + ".tmp"));

  // The second round starts from the writer's own output and replaces an existing file. It would
  // also show a parser that appends to the list instead of refilling it.
  parse_interfaces(file().c_str());
  write_interfaces(file().c_str());
  EXPECT_EQ(get(kListPath), kControllerList);
}

TEST_F(InterfaceList, DuplicateAndNamelessBlocksAreDropped) {
  // Three kinds of block must vanish: one with an empty name, a second one with a known name,
  // where the first wins, and one that is never closed.
  put(kListPath, file_of(ipc("BidCos-RF", "xmlrpc_bin://a:2001", "first") + ipc("", "xmlrpc://b:1", "x") +
                         ipc("BidCos-RF", "xmlrpc_bin://c:2001", "second")) +
                     "<ipc><name>open</name>");
  parse_interfaces(file().c_str());
  ASSERT_EQ(interface_list.size(), 1u);
  EXPECT_EQ(interface_list[0].info, "first");
}

TEST_F(InterfaceList, UnreadableFileGivesEmptyList) {
  // A leftover entry proves that the list is emptied even when the file is missing.
  interface_list.push_back({"old", "", "", "", "", 0, std::nullopt});
  parse_interfaces(file().c_str());
  EXPECT_TRUE(interface_list.empty());
  put(kListPath, "");
  parse_interfaces(file().c_str());
  EXPECT_TRUE(interface_list.empty());
}

// The path depends on whether a port was given. After a port it keeps its slash ("/groups") and is
// empty if nothing follows. Without a port the slash is dropped ("sub/dir"), and there is no path
// at all if the URL ends with the host. A URL without "://" leaves the parts empty but the entry
// is kept.
TEST_F(InterfaceList, UrlIsSplitIntoItsParts) {
  struct Case {
    const char* url;
    const char* proto;
    const char* host;
    uint16_t port;
    std::optional<std::string> path;
  } cases[] = {
      {"xmlrpc://127.0.0.1:39292/groups", "xmlrpc", "127.0.0.1", 39292, "/groups"},
      {"xmlrpc://127.0.0.1:39292", "xmlrpc", "127.0.0.1", 39292, ""},
      {"xmlrpc_bin://ccu/sub/dir", "xmlrpc_bin", "ccu", 0, "sub/dir"},
      {"xmlrpc_bin://ccu", "xmlrpc_bin", "ccu", 0, std::nullopt},
      {"no-separator", "", "", 0, std::nullopt},
  };
  for (const auto& c : cases) {
    put(kListPath, file_of(ipc("X", c.url, "i")));
    parse_interfaces(file().c_str());
    ASSERT_EQ(interface_list.size(), 1u) << c.url;
    const auto& e = interface_list[0];
    EXPECT_EQ(e.url, c.url);
    EXPECT_EQ(e.proto, c.proto) << c.url;
    EXPECT_EQ(e.host, c.host) << c.url;
    EXPECT_EQ(e.port, c.port) << c.url;
    EXPECT_EQ(e.path, c.path) << c.url;
  }
}

// The functions return 1 when the list changed and 0 when the call was refused. Name, protocol,
// host and info must be non-empty; the path may be null or empty.
TEST_F(InterfaceList, AddRefusesMissingTextsAndDuplicates) {
  EXPECT_EQ(add_interface("QovD", "xmlrpc_bin", "127.0.0.1", 8701, "", "QovD"), 1);
  EXPECT_EQ(interface_list[0].url, "xmlrpc_bin://127.0.0.1:8701");
  EXPECT_EQ(add_interface("QovD", "xmlrpc_bin", "10.0.0.1", 1, nullptr, "again"), 0);
  EXPECT_EQ(add_interface("P", "http", "h", 0, "/x", "i"), 1);
  EXPECT_EQ(interface_list[1].url, "http://h/x");
  EXPECT_EQ(add_interface(nullptr, "a", "b", 1, nullptr, "c"), 0);
  EXPECT_EQ(add_interface("n", "", "b", 1, nullptr, "c"), 0);
  EXPECT_EQ(add_interface("n", "a", nullptr, 1, nullptr, "c"), 0);
  EXPECT_EQ(add_interface("n", "a", "b", 1, nullptr, ""), 0);
  EXPECT_EQ(interface_list.size(), 2u);

  // add_interface_list takes a finished entry and is less strict: a new, non-empty name is enough,
  // as "R" shows with its empty protocol and host.
  EXPECT_EQ(add_interface_list({"QovD", "", "", "", "", 0, std::nullopt}), 0);
  EXPECT_EQ(add_interface_list({"", "", "", "", "", 0, std::nullopt}), 0);
  EXPECT_EQ(add_interface_list({"R", "u", "", "", "", 0, std::nullopt}), 1);

  ASSERT_NE(scan_interface_list("P"), nullptr);
  EXPECT_EQ(scan_interface_list("P")->host, "h");
  EXPECT_EQ(scan_interface_list(""), nullptr);
  EXPECT_EQ(del_interface_list("P"), 1);
  EXPECT_EQ(del_interface_list("P"), 0);
  EXPECT_EQ(del_interface_list(nullptr), 0);
  EXPECT_EQ(scan_interface_list("P"), nullptr);
  // QovD, P and R were added and P was deleted, which leaves two.
  EXPECT_EQ(interface_list.size(), 2u);
}

TEST_F(InterfaceList, EmptyListRemovesFileAndControllerCache) {
  put(kListPath, kControllerList);
  put("/var/tmp/api_ipc.cache", "cached");
  // Nothing was parsed, so the list is still empty. Writing it deletes the file instead of leaving
  // one without entries.
  write_interfaces(file().c_str());
  EXPECT_FALSE(exists(kListPath));
  EXPECT_FALSE(exists("/var/tmp/api_ipc.cache"));
}

TEST_F(InterfaceList, FailedWriteLeavesFileAsItWas) {
  const std::string old = "<interfaces/>\n";
  put(kListPath, old);
  add_interface("QovD", "xmlrpc_bin", "127.0.0.1", 8701, "", "QovD");
  // A write that fails half-way (a file-size limit of 8 bytes, in a child).
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // By default SIGXFSZ would kill the child at the limit. Ignored, it turns into a failing
    // write, and the writer has to handle the error itself.
    signal(SIGXFSZ, SIG_IGN);
    // The limit is set in the child, so the test process can go on writing files.
    struct rlimit lim = {8, 8};
    setrlimit(RLIMIT_FSIZE, &lim);
    write_interfaces(file().c_str());
    // _exit keeps the forked copy from running the rest of the tests or the exit handlers.
    _exit(0);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_EQ(get(kListPath), old);
  for (auto& e : std::filesystem::directory_iterator(std::filesystem::path(file()).parent_path()))
    EXPECT_EQ(e.path().filename(), std::filesystem::path(file()).filename()) << "work file left behind";
}

TEST_F(InterfaceList, OwnEntryAddedOnceAndFileOnlyRewrittenOnChange) {
  set_param(P_ADD_INTERFACE, "1", 0);
  // Other layout than the writer's: any rewrite would show.
  const std::string with_own = "<interfaces><ipc><name>QovD</name><url>xmlrpc_bin://127.0.0.1:8701</url>"
                               "<info>QovD</info></ipc></interfaces>";
  put(kListPath, with_own);
  // The return value is 0 when the file was left alone and 1 when it was written.
  EXPECT_EQ(init_ccu_interfaces(), 0);
  EXPECT_EQ(get(kListPath), with_own);

  put(kListPath, file_of(ipc("BidCos-RF", "xmlrpc_bin://127.0.0.1:2001", "BidCos-RF")));
  // The missing own entry is appended behind the existing ones.
  EXPECT_EQ(init_ccu_interfaces(), 1);
  EXPECT_EQ(get(kListPath), file_of(ipc("BidCos-RF", "xmlrpc_bin://127.0.0.1:2001", "BidCos-RF") +
                                    ipc("QovD", "xmlrpc_bin://127.0.0.1:8701", "QovD")));

  set_param(P_ADD_INTERFACE, "0", 0);
  const std::string without = file_of(ipc("BidCos-RF", "xmlrpc_bin://127.0.0.1:2001", "BidCos-RF"));
  put(kListPath, without);
  EXPECT_EQ(init_ccu_interfaces(), 0);
  EXPECT_EQ(scan_interface_list("QovD"), nullptr);
}

TEST_F(InterfaceList, DisabledControllerServicesAreRemoved) {
  // Both scripts hold the same two lines. With "exit 0" in front the service counts as disabled;
  // behind the "#!" line it does not. The service is looked up without the S61 or S62 prefix, and
  // a name without a script is not disabled.
  put("/etc/init.d/S61rfd", "#!/bin/sh\nexit 0\n");  // runs: not disabled
  put("/etc/init.d/S62HMServer", "exit 0\n#!/bin/sh\n");
  put(kListPath, kControllerList);
  EXPECT_EQ(DevicesDisabled("HMServer"), 1);
  EXPECT_EQ(DevicesDisabled("rfd"), 0);
  EXPECT_EQ(DevicesDisabled("absent"), 0);
  EXPECT_EQ(DevicesDisabled(""), 0);
  EXPECT_EQ(init_ccu_interfaces(), 1);
  // HMServer being disabled takes out both VirtualDevices and HmIP-RF. BidCos-RF stays because rfd
  // runs, and OtherIface stays although it has no script here.
  EXPECT_EQ(get(kListPath), file_of(ipc("BidCos-RF", "xmlrpc_bin://127.0.0.1:2001", "BidCos-RF") +
                                    ipc("OtherIface", "xmlrpc_bin://127.0.0.1:8701", "OtherIface")));
}

// The content comes back undecoded. An empty element gives no value, just like one that is not
// closed, and a closing tag in front of the opening one does not count.
TEST(XmlTag, ContentBetweenFirstOpenAndNextClose) {
  EXPECT_EQ(get_xml_tag("<a><name>x &lt; y</name><name>z</name></a>", "name"), "x &lt; y");
  EXPECT_EQ(get_xml_tag("<name></name>", "name"), std::nullopt);
  EXPECT_EQ(get_xml_tag("<name>open", "name"), std::nullopt);
  EXPECT_EQ(get_xml_tag("</name><name>v", "name"), std::nullopt);
  EXPECT_EQ(get_xml_tag(static_cast<const char*>(nullptr), "name"), std::nullopt);
  EXPECT_EQ(get_xml_tag("<methodCall><methodName>listDevices</methodName>", "methodName"), "listDevices");
}

TEST_F(InterfaceList, DeleteAutoconfRemovesOnlyCachedDescriptions) {
  // The text hm_autoconf may stand at the start or the end of the file name.
  put("/tmp/hm_autoconf_1.xml", "a");
  put("/tmp/x.hm_autoconf", "b");
  put("/tmp/other.txt", "c");
  delete_autoconf();
  EXPECT_FALSE(exists("/tmp/hm_autoconf_1.xml"));
  EXPECT_FALSE(exists("/tmp/x.hm_autoconf"));
  EXPECT_TRUE(exists("/tmp/other.txt"));
}

}  // namespace
