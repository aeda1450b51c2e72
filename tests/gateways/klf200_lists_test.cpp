// The gateway's nodes, scenes and groups: the lists built from its
// notifications, the NODE and SCENE value lists, the scene content fetch,
// the listing file and the node selection texts.
#include <array>
#include <cstring>
#include <filesystem>

#include "tests/gateways/klf200_fixture.h"

namespace {

using klftest::bytes;

bytes node_info(uint8_t id, const std::string& name, uint16_t type, const bytes& serial = {}) {
  bytes d = {id, 0, 0, 0};
  for (size_t i = 0; i < 64; i++) d.push_back(i < name.size() ? static_cast<uint8_t>(name[i]) : 0);
  d.push_back(0);
  d.push_back(static_cast<uint8_t>(type >> 8));
  d.push_back(static_cast<uint8_t>(type));
  d.insert(d.end(), {14, 2, 1, 0, 0});  // product group, type, variation, power mode, build
  bytes s = serial;
  s.resize(8, 0);
  d.insert(d.end(), s.begin(), s.end());
  d.resize(124, 0);
  return d;
}

bytes group_info(uint8_t id, const std::string& name, uint8_t type, std::initializer_list<int> nodes) {
  bytes d = {id, 0, 0, 0};
  for (size_t i = 0; i < 64; i++) d.push_back(i < name.size() ? static_cast<uint8_t>(name[i]) : 0);
  d.push_back(0);                        // velocity
  d.insert(d.end(), {0, type, 2});       // variation, group type, number of objects
  bytes bitmap(25, 0);
  for (int n : nodes) bitmap[static_cast<size_t>(n / 8)] |= static_cast<uint8_t>(1 << (n % 8));
  d.insert(d.end(), bitmap.begin(), bitmap.end());
  d.resize(99, 0);
  return d;
}

bytes scene_info(uint8_t id, const std::string& name, std::initializer_list<std::array<int, 3>> items, uint8_t left) {
  bytes d = {id};
  for (size_t i = 0; i < 64; i++) d.push_back(i < name.size() ? static_cast<uint8_t>(name[i]) : 0);
  d.push_back(static_cast<uint8_t>(items.size()));
  for (const auto& it : items) d.insert(d.end(), {static_cast<uint8_t>(it[0]), static_cast<uint8_t>(it[1]),
                                                  static_cast<uint8_t>(it[2] >> 8), static_cast<uint8_t>(it[2])});
  d.push_back(left);
  return d;
}

class KlfLists : public KlfTest {
 protected:
  std::string listing() const {
    std::ifstream f(root + "/var/cache/qovd_klf200_ttyKLF.txt");
    return std::string(std::istreambuf_iterator<char>(f), {});
  }
  // The listing without its header line (which carries the time).
  std::string listing_body() const {
    const std::string text = listing();
    const size_t end = text.find("\n\n");
    return end == std::string::npos ? text : text.substr(end + 2);
  }
};

TEST_F(KlfLists, NodesAreListedByNameWithBarsBlankedAndAnInvalidNodeLast) {
  logged_in();
  klf200_device* blind = make(1001);
  answer(0x0203, {0, 2});
  answer(0x0204, node_info(3, "Door|left", 0x0101, {1, 2, 3, 4, 5, 6, 7, 8}));
  answer(0x0204, node_info(12, "Awning", 0x0040));
  EXPECT_TRUE(TTY_NODE_OPTIONLIST.empty());  // not before the list is complete
  answer(0x0205, {});
  EXPECT_EQ(TTY_NODE_OPTIONLIST, "|12: [040] Awning|3: [101] Door left|invalid node");
  // The device's NODE parameter refers to the new list at once.
  const param_rec* p = get_device_paramset_rec(blind, -1, "NODE");
  ASSERT_NE(p, nullptr);
  EXPECT_STREQ(param_value_list(p), TTY_NODE_OPTIONLIST.c_str());
  // NODE 0 selects node 12, NODE 2 none.
  EXPECT_EQ(set(blind, -1, "NODE", "0"), 1);
  EXPECT_EQ(blind->node_id, 12);
  EXPECT_EQ(get(blind, -1, "NODE"), "0");
  EXPECT_EQ(set(blind, -1, "NODE", "2"), 1);
  EXPECT_EQ(blind->node_id, 0xFF);
  EXPECT_EQ(get(blind, -1, "NODE"), "2");
  EXPECT_EQ(listing_body(),
            "nodeID\tatst\tatype\tstype\tpgrp\tptype\tnvar\tserial\t\t\tname\n"
            "12\t0040\t1\t0\t14\t2\t1\t0000000000000000\tAwning\n"
            "3\t0101\t4\t1\t14\t2\t1\t0102030405060708\tDoor|left\n\n");
  EXPECT_EQ(listing().rfind("TTY: ttyKLF, updated: 01.06.2024 12:00:00\n\n", 0), 0u);

  // A renamed node loses its type and goes by its id until the next query.
  bytes changed = {3};
  for (int i = 0; i < 64; i++) changed.push_back(i < 4 ? "Gate"[i] : 0);
  changed.resize(69, 0);
  answer(0x020C, changed);
  ASSERT_EQ(TTY_NODE_LIST.size(), 2u);
  EXPECT_EQ(TTY_NODE_LIST[0].id, 3);
  EXPECT_STREQ(TTY_NODE_LIST[0].name, "Gate");
  EXPECT_EQ(TTY_NODE_LIST[0].type, 0);
  EXPECT_TRUE(logged("KLF200(ttyKLF) node(3) name changed"));
  // A new confirmation releases the list.
  answer(0x0203, {0, 0});
  EXPECT_TRUE(TTY_NODE_LIST.empty());
  EXPECT_TRUE(logged("KLF200(ttyKLF) query 0 node(s)"));
}

TEST_F(KlfLists, SceneValuesRunUpToTheHighestSceneOfTheListAndOfTheRemotes) {
  logged_in();
  klf200_device* remote = make(1);
  set(remote, 2, "SCENE", "4");
  answer(0x040D, {2});
  bytes list = {2, 0};
  for (int i = 0; i < 64; i++) list.push_back(i < 5 ? "Night"[i] : 0);
  list.push_back(2);
  for (int i = 0; i < 64; i++) list.push_back(i < 3 ? "Day"[i] : 0);
  list.push_back(0);  // complete
  answer(0x040E, list);
  EXPECT_EQ(TTY_SCENE_OPTIONLIST, "|0: Night|1|2: Day|3|4");
  EXPECT_STREQ(param_value_list(get_device_paramset_rec(remote, 1, "SCENE")), TTY_SCENE_OPTIONLIST.c_str());
  // Then the first scene's content is asked, one scene after the other.
  std::vector<qovtest::klf_frame> f = sent();
  ASSERT_EQ(commands(f), std::vector<uint16_t>({0x040F}));
  EXPECT_EQ(f[0].data, bytes({0}));
  answer(0x0410, {0, 0});
  answer(0x0411, scene_info(0, "Night", {{3, 0, 0xC800}, {12, 1, 0x0100}}, 0));
  f = sent();
  ASSERT_EQ(commands(f), std::vector<uint16_t>({0x040F}));
  EXPECT_EQ(f[0].data, bytes({2}));
  answer(0x0410, {0, 2});
  answer(0x0411, scene_info(2, "Day", {{3, 0, 0}}, 0));
  EXPECT_TRUE(sent().empty());  // no scene after the last
  EXPECT_EQ(klf200_scene_query(port), 0xFF);
  EXPECT_EQ(listing_body(),
            "sceneID\tname\n"
            "0\tNight\n\t  node[3].MP = C800\n\t  node[12].FP1 = 0100\n"
            "2\tDay\n\t  node[3].MP = 0000\n\n");

  // A changed scene reloads the list; an empty one builds the values at once.
  answer(0x0419, {0, 2});
  EXPECT_EQ(commands(sent()), std::vector<uint16_t>({0x040C}));
  answer(0x040D, {0});
  EXPECT_EQ(TTY_SCENE_OPTIONLIST, "|0|1|2|3|4");
  // A notification for no scene being fetched is dropped.
  answer(0x0411, scene_info(7, "Lost", {{1, 0, 1}}, 0));
  EXPECT_TRUE(TTY_SCENE_LIST.empty());
}

TEST_F(KlfLists, GroupsListTheirNodesFromTheBitmapAndDeletionsLeaveTheRest) {
  logged_in();
  answer(0x022A, {0, 3});
  EXPECT_TRUE(logged("KLF200(ttyKLF) query 3 group(s)"));
  answer(0x022B, group_info(1, "Ground floor", 1, {0, 9}));
  answer(0x022B, group_info(5, "All", 2, {199}));
  answer(0x022B, group_info(7, "Mine", 9, {}));
  answer(0x022C, {});
  EXPECT_EQ(listing_body(),
            "groupID\ttype\tname\t>> nodeIDs\n"
            "1\t1:ROOM\tGround floor\t>> 0 9\n"
            "5\t2:HOUSE\tAll\t>> 199\n"
            "7\t9:?\tMine\t>>\n\n");
  answer(0x0224, {0, 5});
  EXPECT_EQ(listing_body(),
            "groupID\ttype\tname\t>> nodeIDs\n"
            "1\t1:ROOM\tGround floor\t>> 0 9\n"
            "7\t9:?\tMine\t>>\n\n");
  bytes modified = {1};
  bytes g = group_info(7, "Mine", 0, {4});
  modified.insert(modified.end(), g.begin(), g.end());
  answer(0x0224, modified);
  EXPECT_NE(listing().find("7\t0:USER\tMine\t>> 4\n"), std::string::npos);
}

TEST_F(KlfLists, TheListingIsNotWrittenWhileEveryListIsEmpty) {
  logged_in();
  std::ofstream(root + "/var/cache/qovd_klf200_ttyKLF.txt") << "from an earlier run\n";
  answer(0x022C, {});
  answer(0x0224, {0, 5});
  EXPECT_EQ(listing(), "from an earlier run\n");
  // A link in the folder is replaced, never written through.
  std::filesystem::remove(root + "/var/cache/qovd_klf200_ttyKLF.txt");
  std::filesystem::create_symlink(root + "/elsewhere", root + "/var/cache/qovd_klf200_ttyKLF.txt");
  answer(0x022A, {0, 1});
  answer(0x022B, group_info(1, "One", 0, {}));
  answer(0x022C, {});
  EXPECT_FALSE(std::filesystem::exists(root + "/elsewhere"));
  EXPECT_NE(listing().find("1\t0:USER\tOne\t>>"), std::string::npos);
  // A '/' in a port name never leaves the folder.
  std::snprintf(port->tty, sizeof port->tty, "usb/../a");
  EXPECT_EQ(klf200_listing_path(port), root + "/var/cache/qovd_klf200_usb_.._a.txt");
  std::snprintf(port->tty, sizeof port->tty, "ttyKLF");
}

TEST_F(KlfLists, ListOperationsKeepTheirOrder) {
  sn_entries list;
  update_sn_list(list, sn_entry(5, "b", 0));
  update_sn_list(list, sn_entry(2, "z", 0));
  update_sn_list(list, sn_entry(9, "a", 0));
  EXPECT_EQ(ids(list), std::vector<int>({2, 5, 9}));
  EXPECT_EQ(get_sn_list_id(list, 2), 9);
  EXPECT_EQ(get_sn_list_id(list, 3), 0xFF);
  EXPECT_EQ(get_sn_list_idx(list, 9), 2);
  EXPECT_EQ(get_sn_list_idx(list, 4), 3);
  update_sn_list(list, sn_entry(2, "y", 0));  // replaces, no copy
  del_sn_list_id(list, 5);
  EXPECT_EQ(ids(list), std::vector<int>({2, 9}));
  EXPECT_EQ(find_sn_list_id(list, 5), nullptr);
  // Nodes with full information sort by name, equal names by id.
  sn_entries nodes;
  for (const sn_list& e : {sn_entry(8, "Same", 1), sn_entry(4, "Same", 1), sn_entry(1, "Zed", 1),
                           sn_entry(6, "Alpha", 1)})
    update_sn_list(nodes, e);
  EXPECT_EQ(ids(nodes), std::vector<int>({6, 4, 8, 1}));
}

TEST_F(KlfLists, NodeSelectionTexts) {
  klf200_device* blind = make(1001);
  blind->node_id = 7;
  struct row {
    const char* text;
    const char* configured;
  } rows[] = {
      {"3, 5 ,3 200 4", "3,5,4"},  // repeats and numbers above 199 skipped
      {"1;2", "1"},                // ends at the first other character
      {"G12", "G12"},
      {"G0", ""},                  // no group
      {"x3", ""},
      {"99999999999999999999 1", "1"},
      {"", ""},
  };
  for (const row& r : rows) {
    set_nodes(blind, -1, r.text);
    EXPECT_EQ(get_nodes(blind, -1), r.configured) << r.text;
    EXPECT_EQ(get_nodes(blind, 1), *r.configured ? r.configured : "7") << r.text;  // copied to the next command
  }
  std::string many;
  for (int i = 0; i < 25; i++) many += std::to_string(i) + ",";
  set_nodes(blind, 1, many.c_str());
  EXPECT_EQ(node_count(blind->nodes_now), 20);
  EXPECT_EQ(node_count(blind->nodes_set), 0);
  EXPECT_EQ(add_node(blind->nodes_now, 30), 0);  // full
  EXPECT_EQ(add_node(blind->nodes_now, 5), 6);   // already there
  uint8_t list[20];
  std::memset(list, 0xFF, sizeof list);
  EXPECT_EQ(add_node(list, 9), 1);
  EXPECT_EQ(add_node(list, 4), 2);
  EXPECT_EQ(list[2], 0xFF);
  EXPECT_FALSE(is_valid_id(list, 9));
  EXPECT_FALSE(is_valid_id(list, 200));
  EXPECT_TRUE(is_valid_id(list, 199));
}

}  // namespace
