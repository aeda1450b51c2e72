/*
 * Checks the functions that search a parsed XML tree. xml_fft looks from a node along its siblings
 * and includes the node itself, xml_fnt starts behind it, and xml_fbt looks among its children.
 * Chained, they walk repeated elements.
 */
#include <gtest/gtest.h>

#include "core/xml_tree.h"

namespace {

class XmlFind : public ::testing::Test {
 protected:
  // The text is parsed in place, so the tree points into doc, which must outlive it. The document
  // has two top elements: root is Head, and Devices is its sibling.
  void SetUp() override {
    root = create_xml_tree(doc, 0, 0);
    ASSERT_NE(root, nullptr);
  }
  void TearDown() override { free_xml_tree(root); }
  char doc[200] =
      "<?xml version=\"1.0\"?><Head/><Devices><Device type=\"a\" x y=\"2\" x=\"3\"><ID>1</ID></Device>"
      "<Other/><Device><ID>2</ID></Device></Devices>";
  xml_node* root = nullptr;
};

TEST_F(XmlFind, WalksRepeatedElements) {
  xml_node* devices = xml_fft(root, "Devices");
  ASSERT_NE(devices, nullptr);
  xml_node* dev = xml_fbt(devices, "Device");
  ASSERT_NE(dev, nullptr);
  EXPECT_STREQ(xml_get_data(xml_fbt(dev, "ID")), "1");
  // The search steps over Other to reach the second Device.
  xml_node* dev2 = xml_fnt(dev, "Device");
  ASSERT_NE(dev2, nullptr);
  EXPECT_STREQ(xml_get_data(xml_fbt(dev2, "ID")), "2");
  EXPECT_EQ(xml_fnt(dev2, "Device"), nullptr);
}

TEST_F(XmlFind, FftComparesTheNodeItselfAndFntDoesNot) {
  EXPECT_EQ(xml_fft(root, "Head"), root);
  EXPECT_EQ(xml_fnt(root, "Head"), nullptr);
  EXPECT_EQ(xml_fft(root, "devices"), nullptr);  // case-sensitive
  EXPECT_EQ(xml_fbt(root, "ID"), nullptr);       // Head has no children
}

TEST_F(XmlFind, NoneTagGivesTheNodeAndNoneNodeGivesNone) {
  xml_node* devices = xml_fft(root, "Devices");
  // A null node wins over a null tag: with both missing the result is null.
  for (auto f : {xml_fft, xml_fbt, xml_fnt}) {
    EXPECT_EQ(f(devices, nullptr), devices);
    EXPECT_EQ(f(nullptr, "Devices"), nullptr);
    EXPECT_EQ(f(nullptr, nullptr), nullptr);
  }
  EXPECT_EQ(xml_get_data(nullptr), nullptr);
  EXPECT_EQ(xml_get_data(devices), nullptr);  // has children, keeps no data
}

TEST_F(XmlFind, AttributesByName) {
  xml_node* dev = xml_fbt(xml_fft(root, "Devices"), "Device");
  EXPECT_STREQ(xml_get_attr(dev, "type"), "a");
  // The search stops at the first x, so the "3" of the second is not found.
  EXPECT_EQ(xml_get_attr(dev, "x"), nullptr);  // the first x has no value
  EXPECT_STREQ(xml_get_attr(dev, "y"), "2");
  EXPECT_EQ(xml_get_attr(dev, ""), nullptr);
  EXPECT_EQ(xml_get_attr(dev, nullptr), nullptr);
  EXPECT_EQ(xml_get_attr(dev, "missing"), nullptr);
  EXPECT_EQ(xml_get_attr(nullptr, "type"), nullptr);
}

}  // namespace
