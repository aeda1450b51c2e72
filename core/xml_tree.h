// Small XML tree: parser, finders, release, debug print and debug copies.
//
// The parser turns a document (the XML answers of heating controllers) into a
// chain of elements with attributes and text. Texts either point into the
// caller's document (copy flag 0: the parser writes NUL bytes into it and the
// document must outlive the tree) or are heap copies owned by the tree.
// Character references and CDATA are not decoded.
#pragma once
#include <cstdint>

struct xml_attr {
  uint32_t flags = 0;       // bit 0: name is owned, bit 1: value is owned
  char* name = nullptr;     // never empty
  char* value = nullptr;    // none for an attribute without "=" and value
  xml_attr* next = nullptr;
};

struct xml_node {
  uint32_t flags = 0;       // bit 0: tag is owned, bit 1: data is owned
  char* tag = nullptr;      // element name (tag text up to its first space)
  xml_attr* attrs = nullptr;
  char* data = nullptr;     // text content, only for elements without children
  xml_node* child = nullptr;
  xml_node* next = nullptr;
};

// Position value that marks a failed parse.
constexpr long XML_POS_ERROR = -1;

// Parses a NUL-terminated document. copy 0 parses in place (the document's
// first byte is NUL afterwards); otherwise every text is copied and the
// document is left unchanged. debug bit 0 keeps a debug copy of documents
// that fail to parse, bit 1 of every parsed document (XMLDEBUG-LOG bits).
// Returns the first top-level element (further ones are its siblings) or
// none for an empty document or a parse error.
xml_node* create_xml_tree(char* doc, uint16_t copy, int debug);

// One level further down: none at once when *pos holds the error mark.
xml_node* _create_xml_tree(char* doc, long len, uint16_t copy, long* pos, const char* parent);

// Parses the sibling chain of one level from *pos; ends at the closing tag
// of `parent` (consumed), at the end of the document or at an error
// (*pos = XML_POS_ERROR).
xml_node* parse_xml_nodes(char* doc, long len, uint16_t copy, long* pos, const char* parent);

// Appends an attribute (copied when copy is non-zero); a none or empty name
// leaves the list unchanged. Returns the list's first record.
xml_attr* add_xml_attribute(xml_attr* list, uint16_t copy, const char* name, const char* value);

// Frees the node, its following siblings and everything below them.
void free_xml_tree(xml_node* node);

// Debug dump into the log file, `depth` blanks of indentation.
void print_xml_tree(const xml_node* node, int depth);

// The node itself or its first following sibling with the tag.
xml_node* xml_fft(xml_node* node, const char* tag);
// The first child with the tag.
xml_node* xml_fbt(xml_node* node, const char* tag);
// The first following sibling (not the node itself) with the tag.
xml_node* xml_fnt(xml_node* node, const char* tag);
// For all three: a none tag returns the node itself.

const char* xml_get_data(const xml_node* node);
// Value of the node's first attribute of that name (may itself be none).
const char* xml_get_attr(const xml_node* node, const char* name);

// Debug copies "/tmp/xmldbg_<pid>_<nnnn>.xml" (through sys_path()).
// mode 0: write the text into a new copy and return its name (the held name
// also when nothing was written); mode 1: keep the last copy (the counter
// moves on); mode 2: remove the last copy. Modes 1 and 2 return none.
const char* save_raw_xml(uint16_t mode, const char* text);
