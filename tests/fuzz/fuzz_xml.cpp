// Parser fuzzing: any input parses without fault, copy mode leaves the
// document unchanged, and both text modes build the same tree.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "core/xml_tree.h"

namespace {
// Siblings are walked in the loop and children by recursion, inside their parent's brackets, so
// nesting shows in the text. The bytes 1 to 3 announce a name, a value and data, which keeps a
// null value distinct from an empty one.
void render(const xml_node* n, std::string& s) {
  for (; n; n = n->next) {
    s += '<';
    s += n->tag;
    for (const xml_attr* a = n->attrs; a; a = a->next) {
      s += '\1';
      s += a->name;
      if (a->value) {
        s += '\2';
        s += a->value;
      }
    }
    if (n->data) {
      s += '\3';
      s += n->data;
    }
    render(n->child, s);
    s += '>';
  }
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<char> a(data, data + size);
  a.push_back(0);
  // Copied before any parsing: b is first the reference for the untouched a, then the buffer of
  // the second parse.
  std::vector<char> b = a;

  xml_node* copied = create_xml_tree(a.data(), 1, 0);
  if (memcmp(a.data(), b.data(), a.size()) != 0) __builtin_trap();
  xml_node* in_place = create_xml_tree(b.data(), 0, 0);

  std::string ra, rb;
  render(copied, ra);
  render(in_place, rb);
  if ((copied == nullptr) != (in_place == nullptr) || ra != rb) __builtin_trap();

  if (copied) {
    // The results are not compared; these calls only have to run through without a fault.
    print_xml_tree(copied, 0);
    xml_node* f = xml_fft(copied, copied->tag);
    xml_get_attr(xml_fbt(f, "a"), "b");
    xml_get_data(xml_fnt(f, copied->tag));
  }
  free_xml_tree(copied);
  free_xml_tree(in_place);
  return 0;
}
