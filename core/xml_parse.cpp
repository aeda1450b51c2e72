// XML parser: one level of elements per call, attributes from the tag text.
#include <cstdlib>
#include <cstring>
#include <new>

#include "core/log.h"
#include "core/xml_tree.h"

namespace {

// Deepest element nesting accepted; deeper documents fail to parse instead
// of exhausting the stack.
constexpr int XML_MAX_DEPTH = 200;
// Number of _create_xml_tree calls now open. The top level is not counted, because create_xml_tree
// enters parse_xml_nodes directly. It is one plain counter for the process, so parses running at
// the same time would share it.
int xml_nesting = 0;

// A byte read as a signed 8-bit number of at most 32 is a blank.
bool is_blank(char c) { return static_cast<signed char>(c) <= 32; }

long find_char(const char* doc, long from, long len, char c) {
  if (from >= len) return -1;
  const void* p = memchr(doc + from, c, static_cast<size_t>(len - from));
  return p ? static_cast<const char*>(p) - doc : -1;
}

long find_text(const char* doc, long from, long len, const char* what) {
  size_t n = strlen(what);
  if (from >= len) return -1;
  const void* p = memmem(doc + from, static_cast<size_t>(len - from), what, n);
  return p ? static_cast<const char*>(p) - doc : -1;
}

// The result comes from malloc and must go to free(), which is what the ownership bits in the
// flags stand for. A length of 0 gives an empty string, not null.
char* copy_text(const char* s, size_t n) {
  char* r = static_cast<char*>(malloc(n + 1));
  if (!r) {
    write_syslog(3, "XML - malloc(%zu) failed!", n + 1);
    return nullptr;
  }
  memcpy(r, s, n);
  r[n] = 0;
  return r;
}

// Reads the attributes in [p, end) of a writable tag text; NUL bytes end
// every name and value.
void parse_attributes(xml_node* node, uint16_t copy, char* p, char* end) {
  xml_attr* last = nullptr;
  for (;;) {
    while (p < end && is_blank(*p)) ++p;
    if (p >= end) return;
    char* name = p;
    if (*p == '=') ++p;  // a leading '=' belongs to the name
    while (p < end && !is_blank(*p) && *p != '=') ++p;
    // The end is only noted here. It may be the '=' itself, which is still to be tested, so the
    // NUL is written after the value has been found.
    char* name_end = p;
    while (p < end && is_blank(*p)) ++p;
    char* value = nullptr;
    char* value_end = nullptr;
    if (p < end && *p == '=') {
      ++p;
      while (p < end && is_blank(*p)) ++p;
      if (p < end && *p == '"') {
        value = ++p;
        while (p < end && *p != '"') ++p;
        // With no closing quote the value runs to end, and the NUL written there lands on the
        // terminator the tag text already has.
        value_end = p;
        if (p < end) ++p;
      } else {
        value = p;
        while (p < end && !is_blank(*p)) ++p;
        value_end = p;
      }
    }
    *name_end = 0;
    if (value) *value_end = 0;
    // Handing over the last record keeps appending cheap for long lists.
    xml_attr* r = add_xml_attribute(last, copy, name, value);
    // With last null the call returns the new record, or null if it failed, and then a later
    // attribute can still become the head. Otherwise it returns last itself, so only last->next
    // shows whether a record was appended.
    if (!last) {
      node->attrs = last = r;
    } else if (last->next) {
      last = last->next;
    }
  }
}

}  // namespace

xml_attr* add_xml_attribute(xml_attr* list, uint16_t copy, const char* name, const char* value) {
  if (!name || !*name) return list;
  auto* a = new (std::nothrow) xml_attr;
  if (!a) {
    write_syslog(3, "XML - malloc(%zu) failed!", sizeof(xml_attr));
    return list;
  }
  if (copy) {
    a->name = copy_text(name, strlen(name));
    if (!a->name) {
      delete a;
      return list;
    }
    a->flags |= 1;
    if (value) {
      a->value = copy_text(value, strlen(value));
      // If the copy of the value fails, the attribute stays in the list with a null value and bit
      // 1 clear.
      if (a->value) a->flags |= 2;
    }
  } else {
    a->name = const_cast<char*>(name);
    a->value = const_cast<char*>(value);
  }
  if (!list) return a;
  xml_attr* t = list;
  while (t->next) t = t->next;
  t->next = a;
  return list;
}

xml_node* _create_xml_tree(char* doc, long len, uint16_t copy, long* pos, const char* parent) {
  if (*pos == XML_POS_ERROR) return nullptr;
  if (xml_nesting >= XML_MAX_DEPTH) {
    write_syslog(3, "XML-ERROR: nesting deeper than %d\n", XML_MAX_DEPTH);
    *pos = XML_POS_ERROR;
    return nullptr;
  }
  ++xml_nesting;
  xml_node* r = parse_xml_nodes(doc, len, copy, pos, parent);
  --xml_nesting;
  return r;
}

xml_node* parse_xml_nodes(char* doc, long len, uint16_t copy, long* pos, const char* parent) {
  xml_node* first = nullptr;
  // tail points at the link to fill next: first at the start, then the next member of the latest
  // node. Appending so needs no special case for the first node.
  xml_node** tail = &first;
  while (*pos >= 0 && *pos < len) {
    long lt = find_char(doc, *pos, len, '<');
    if (lt < 0) break;
    long gt = find_char(doc, lt + 1, len, '>');
    if (gt < 0) break;
    *pos = gt + 1;

    // Declarations and processing instructions.
    if (doc[lt + 1] == '?') {
      // The '>' found above may lie inside the instruction, so its real end is searched for.
      // Without one, parsing goes on behind that '>'.
      long e = find_text(doc, lt + 1, len, "?>");
      if (e >= 0) *pos = e + 2;
      continue;
    }
    // Comments; any other "<!" markup is read as an element.
    if (lt + 3 < len && doc[lt + 1] == '!' && doc[lt + 2] == '-' && doc[lt + 3] == '-') {
      // The search starts at the first dash, so "<!-->" counts as a complete comment.
      long e = find_text(doc, lt + 2, len, "-->");
      if (e >= 0) *pos = e + 3;
      continue;
    }

    long tlen = gt - lt - 1;
    char* tt;
    if (copy) {
      tt = copy_text(doc + lt + 1, static_cast<size_t>(tlen));
      if (!tt) {
        *pos = XML_POS_ERROR;
        break;
      }
    } else {
      doc[gt] = 0;
      tt = doc + lt + 1;
    }

    if (tt[0] == '/') {  // closing tag of the parent
      if (!parent || strcmp(parent, tt + 1) != 0) {
        write_syslog(3, "XML-ERROR: <%s><%s>\n", parent ? parent : "", tt);
        *pos = XML_POS_ERROR;
      }
      if (copy) free(tt);
      // *pos already lies behind the closing tag, so the parent's level carries on with the next
      // sibling.
      break;
    }

    auto* node = new (std::nothrow) xml_node;
    if (!node) {
      write_syslog(3, "XML - malloc(%zu) failed!", sizeof(xml_node));
      if (copy) free(tt);
      *pos = XML_POS_ERROR;
      break;
    }
    node->flags = copy ? 1 : 0;
    node->tag = tt;
    // For <a b="1"/> tlen is 8 and tt[7] is the slash. It becomes NUL, the space at 1 ends the tag
    // "a", and the attributes are read from offset 2 up to 7.
    bool empty = tlen > 0 && tt[tlen - 1] == '/';
    if (empty) tt[tlen - 1] = 0;
    if (char* sp = tlen > 0 ? static_cast<char*>(memchr(tt, ' ', static_cast<size_t>(tlen))) : nullptr) {
      *sp = 0;
      parse_attributes(node, copy, sp + 1, tt + (empty ? tlen - 1 : tlen));
    }

    if (!empty && *pos != XML_POS_ERROR) {
      node->child = _create_xml_tree(doc, len, copy, pos, node->tag);
      // No child means the element may hold text. In "<a>hi</a>" the call above has consumed the
      // closing tag and left *pos at 9; ds is 3 and de is 5, which gives "hi". In place, the NUL
      // may overwrite that '<' because it has already been parsed.
      if (!node->child) {
        long ds = gt + 1;
        long de = find_char(doc, ds, len, '<');
        if (de >= 0) {
          if (copy) {
            node->data = copy_text(doc + ds, static_cast<size_t>(de - ds));
            if (node->data) node->flags |= 2;
          } else {
            doc[de] = 0;
            node->data = doc + ds;
          }
        }
      }
    }
    *tail = node;
    tail = &node->next;
    // The node is linked before this test, so after an error the partial tree is still reachable
    // from first and create_xml_tree can free it.
    if (*pos == XML_POS_ERROR) break;
  }
  return first;
}

xml_node* create_xml_tree(char* doc, uint16_t copy, int debug) {
  if (!doc || !*doc) return nullptr;
  // Saved before parsing, because an in-place parse cuts the text up with NUL bytes. Whether the
  // copy is kept or removed is settled once the result is known.
  if (debug & 3) save_raw_xml(0, doc);
  long pos = 0;
  xml_node* root = parse_xml_nodes(doc, static_cast<long>(strlen(doc)), copy, &pos, nullptr);
  if (pos == XML_POS_ERROR) {
    free_xml_tree(root);
    root = nullptr;
    if (debug & 3) {
      write_syslog(6, "save XML-err to %s", save_raw_xml(0, nullptr));
      save_raw_xml(1, nullptr);
    }
  } else if (debug & 2) {
    write_syslog(6, "save XML-all to %s", save_raw_xml(0, nullptr));
    save_raw_xml(1, nullptr);
  } else if (debug & 1) {
    save_raw_xml(2, nullptr);
  }
  // Every text in the tree starts behind a '<' or '>', so none begins at offset 0 and clearing
  // that byte damages nothing. A second call with the same buffer returns null at once.
  if (!copy) doc[0] = 0;
  return root;
}
