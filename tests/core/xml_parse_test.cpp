/*
 * Checks the XML parser from text to tree, and how tree and document share memory. A table of
 * small documents is parsed in place and with copied texts, and dump turns each tree into one line
 * to compare. Further tests cover who owns the strings, the limit on nesting, very long lists and
 * the building of attribute lists by hand. In place, the document buffer must live until
 * free_xml_tree has run.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/xml_tree.h"

namespace {

// Compact rendering of a tree: tag, [attributes], =(data), {children};
// siblings separated by ",".
std::string dump(const xml_node* n) {
  std::string s;
  // Siblings are taken in a loop and children by recursion, so "<a><b>1</b></a><c/>" gives
  // "a{b=(1)},c". A null tree gives "".
  for (; n; n = n->next) {
    if (!s.empty()) s += ",";
    s += n->tag;
    if (n->attrs) {
      s += "[";
      for (const xml_attr* a = n->attrs; a; a = a->next) {
        if (a != n->attrs) s += " ";
        s += a->name;
        // A name without a value is printed bare, so it differs from an empty value, which shows
        // as k=''.
        if (a->value) s += std::string("='") + a->value + "'";
      }
      s += "]";
    }
    // Empty data prints as =(), missing data prints nothing.
    if (n->data) s += std::string("=(") + n->data + ")";
    if (n->child) s += "{" + dump(n->child) + "}";
  }
  return s;
}

struct ParseCase {
  const char* doc;
  const char* tree;  // nullptr: the parse fails
};

// Each entry pairs a document with its expected dump() text. An empty expected text means an empty
// result, not an error, while nullptr stands for mismatched closing tags.
const ParseCase kCases[] = {
    {"<a>word</a>", "a=(word)"},
    {"<a></a>", "a=()"},                       // empty text, not none
    {"<a><b>1</b>x</a>", "a{b=(1)}"},          // text beside children is dropped
    {"<a/>", "a"},
    {"<a />", "a"},
    {"<x k=\"v\" f q = 5/>", "x[k='v' f q='5']"},
    {"<x k=\"\"/>", "x[k='']"},
    {"<x k=\"a b\" j=c\"d/>", "x[k='a b' j='c\"d']"},
    {"<x k='a b'/>", "x[k=''a' b']"},        // single quotes are plain characters
    {"<x k=\"open/>", "x[k='open']"},         // missing closing quote runs to the end
    {"<x =v/>", "x[=v]"},                      // a leading '=' belongs to the name
    {"<x k=v\xA0j=w/>", "x[k='v' j='w']"},    // bytes from 0x80 count as blanks
    {"<?xml version=\"1.0\"?><!-- note --><r/>", "r"},
    {"<!-- a > b --><r/>", "r"},
    {"<!-- open><r/>", "r"},                   // unterminated comment skips only its tag
    {"<?pi open><r/>", "r"},
    {"<a>x<!--c-->y</a>", "a=(x)"},
    {"<!DOCTYPE r><r/>", "!DOCTYPE[r]{r}"},
    {"<a><b>1</b><b>2</b></a><c/>", "a{b=(1),b=(2)},c"},
    {"<a><b>t", "a{b}"},                       // unclosed elements are accepted
    {"<a>x</a><b", "a=(x)"},
    {"<a>&amp;&lt;</a>", "a=(&amp;&lt;)"},     // entities are not decoded
    {"text only", ""},
    {"<a><b></a>", nullptr},
    {"</a>", nullptr},
    {"<a></b>", nullptr},
    {"<a><b/></a></a>", nullptr},
};

// GoogleTest finds this through the namespace of ParseCase and shows the document when a case
// fails.
void PrintTo(const ParseCase& c, std::ostream* os) { *os << c.doc; }

class XmlParse : public ::testing::TestWithParam<ParseCase> {};

TEST_P(XmlParse, BothTextModesGiveTheSameTree) {
  const ParseCase& c = GetParam();
  for (uint16_t copy : {0, 1}) {
    // Every round needs a fresh writable copy, since parsing in place changes the text. The + 1
    // takes the terminating null along.
    std::vector<char> doc(c.doc, c.doc + strlen(c.doc) + 1);
    xml_node* t = create_xml_tree(doc.data(), copy, 0);
    if (!c.tree) {
      EXPECT_EQ(t, nullptr) << "copy " << copy;
    } else {
      EXPECT_EQ(dump(t), c.tree) << "copy " << copy;
    }
    if (copy) {
      EXPECT_STREQ(doc.data(), c.doc) << "copies leave the document unchanged";
    } else {
      EXPECT_EQ(doc[0], '\0') << "in place the document reads as empty afterwards";
    }
    free_xml_tree(t);
  }
}

INSTANTIATE_TEST_SUITE_P(Documents, XmlParse, ::testing::ValuesIn(kCases));

TEST(XmlTree, InPlaceTextsPointIntoTheDocumentAndCopiesAreOwned) {
  char doc[] = "<a k=\"v\"><b>t</b></a>";
  xml_node* t = create_xml_tree(doc, 0, 0);
  ASSERT_NE(t, nullptr);
  // Captured by reference, doc is still an array, so sizeof gives its full length.
  auto inside = [&](const char* p) { return p >= doc && p < doc + sizeof doc; };
  EXPECT_TRUE(inside(t->tag) && inside(t->attrs->name) && inside(t->attrs->value) && inside(t->child->data));
  EXPECT_EQ(t->flags | t->attrs->flags | t->child->flags, 0u);
  free_xml_tree(t);

  char doc2[] = "<a k=\"v\"><b>t</b></a>";
  t = create_xml_tree(doc2, 1, 0);
  ASSERT_NE(t, nullptr);
  // Bit 0 stands for tag or name, bit 1 for data or value.
  EXPECT_EQ(t->flags, 1u);           // tag owned, no data
  EXPECT_EQ(t->attrs->flags, 3u);    // name and value owned
  EXPECT_EQ(t->child->flags, 3u);    // tag and data owned
  free_xml_tree(t);
}

TEST(XmlTree, EmptyAndMissingDocumentsGiveNone) {
  char empty[] = "";
  EXPECT_EQ(create_xml_tree(empty, 0, 0), nullptr);
  EXPECT_EQ(create_xml_tree(nullptr, 1, 0), nullptr);
}

TEST(XmlTree, NestingIsBoundedInsteadOfExhaustingTheStack) {
  auto nested = [](int depth) {
    std::string s;
    for (int i = 0; i < depth; ++i) s += "<a>";
    s += "x";
    for (int i = 0; i < depth; ++i) s += "</a>";
    return s;
  };
  std::string ok = nested(100);
  xml_node* t = create_xml_tree(ok.data(), 1, 0);
  ASSERT_NE(t, nullptr);
  // The outermost element already counts as one level, hence the start at 1.
  int depth = 1;
  for (xml_node* n = t; n->child; n = n->child) ++depth;
  EXPECT_EQ(depth, 100);
  free_xml_tree(t);

  // 100000 levels are refused with null, where 100 were accepted.
  std::string deep = nested(100000);
  EXPECT_EQ(create_xml_tree(deep.data(), 0, 0), nullptr);
}

TEST(XmlTree, LongSiblingAndAttributeListsParse) {
  std::string doc = "<r";
  // Many siblings or attributes are not nesting, so the depth limit must not reject them. The last
  // attribute and the count of 20000 children show that nothing was cut off.
  for (int i = 0; i < 20000; ++i) doc += " a" + std::to_string(i) + "=" + std::to_string(i);
  doc += ">";
  for (int i = 0; i < 20000; ++i) doc += "<i>" + std::to_string(i) + "</i>";
  doc += "</r>";
  xml_node* t = create_xml_tree(doc.data(), 0, 0);
  ASSERT_NE(t, nullptr);
  EXPECT_STREQ(xml_get_attr(t, "a19999"), "19999");
  int n = 0;
  for (xml_node* c = t->child; c; c = c->next) ++n;
  EXPECT_EQ(n, 20000);
  free_xml_tree(t);
}

TEST(XmlAttribute, AppendsInOrderAndIgnoresMissingNames) {
  // With 1 as the second argument the strings are copied. The head of the list is returned each
  // time, so l stays valid while entries are added behind it.
  xml_attr* l = add_xml_attribute(nullptr, 1, "a", "1");
  ASSERT_NE(l, nullptr);
  // An empty or null name adds nothing, which is why "b" ends up directly behind "a".
  EXPECT_EQ(add_xml_attribute(l, 1, "", "x"), l);
  EXPECT_EQ(add_xml_attribute(l, 1, nullptr, "x"), l);
  EXPECT_EQ(add_xml_attribute(l, 1, "b", nullptr), l);
  ASSERT_NE(l->next, nullptr);
  EXPECT_STREQ(l->next->name, "b");
  EXPECT_EQ(l->next->value, nullptr);
  // The name is owned, but there is no value, so bit 1 stays clear.
  EXPECT_EQ(l->next->flags, 1u);
  EXPECT_EQ(l->next->next, nullptr);
  // Hand the list to a node so that free_xml_tree releases it.
  auto* n = new xml_node;
  n->attrs = l;
  free_xml_tree(n);
}

}  // namespace
