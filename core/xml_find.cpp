// Walking, printing and releasing an XML tree.
#include <cstdlib>
#include <cstring>

#include "core/log.h"
#include "core/xml_tree.h"

namespace {
bool tag_is(const xml_node* n, const char* tag) { return n->tag && strcmp(n->tag, tag) == 0; }
}  // namespace

// The start node is tested first. xml_fbt and xml_fnt reuse this scan by handing in child or next,
// either of which may be null.
xml_node* xml_fft(xml_node* node, const char* tag) {
  if (!node || !tag) return node;
  for (; node; node = node->next)
    if (tag_is(node, tag)) return node;
  return nullptr;
}

xml_node* xml_fbt(xml_node* node, const char* tag) {
  if (!node || !tag) return node;
  return xml_fft(node->child, tag);
}

xml_node* xml_fnt(xml_node* node, const char* tag) {
  if (!node || !tag) return node;
  return xml_fft(node->next, tag);
}

const char* xml_get_data(const xml_node* node) { return node ? node->data : nullptr; }

const char* xml_get_attr(const xml_node* node, const char* name) {
  if (!node || !name || !*name) return nullptr;
  for (const xml_attr* a = node->attrs; a; a = a->next)
    if (strcmp(a->name, name) == 0) return a->value;
  // Null also comes back for an attribute present without a value, so the result alone does not
  // tell the two cases apart.
  return nullptr;
}

// Siblings are handled by the loop and only children recurse, so stack use grows with nesting, not
// with the length of a chain.
void free_xml_tree(xml_node* node) {
  while (node) {
    xml_node* next = node->next;
    for (xml_attr* a = node->attrs; a;) {
      xml_attr* an = a->next;
      // In a tree parsed in place both bits are clear and the texts point into the document, where
      // free() would be invalid.
      if (a->flags & 1) free(a->name);
      if (a->flags & 2) free(a->value);
      delete a;
      a = an;
    }
    free_xml_tree(node->child);
    if (node->flags & 1) free(node->tag);
    if (node->flags & 2) free(node->data);
    delete node;
    node = next;
  }
}

void print_xml_tree(const xml_node* node, int depth) {
  // printf takes a negative width as left justification with its absolute value, so -3 would still
  // print three blanks.
  if (depth < 0) depth = 0;
  for (; node; node = node->next) {
    ddprintf("P %*s%s", depth, "", node->tag ? node->tag : "");
    if (node->attrs) {
      ddprintf(" [");
      for (const xml_attr* a = node->attrs; a; a = a->next)
        ddprintf("%s%s='%s'", a == node->attrs ? "" : " ", a->name, a->value ? a->value : "");
      ddprintf("]");
    }
    if (node->data) ddprintf(" = (%s)", node->data);
    ddprintf("\n");
    print_xml_tree(node->child, depth + 1);
  }
}
