/*
 * Parses XML held in memory into a libxml2 tree and reads values out of it strictly: malformed or
 * ambiguous input ends in null or false, not a guess. Parse comes first, and its Doc owns the
 * tree. The node pointers taken and handed out by the other functions are borrowed, so the Doc
 * must outlive them. Lookups see direct children only, never deeper descendants.
 */
#include "platform/pkgsig/xar_xml.h"

#include <libxml/parser.h>

#include <climits>

#include "platform/pkgsig/library_lifetime.h"

namespace pkgsig::xml {
namespace {

bool IsSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

}  // namespace

Doc Parse(std::string_view text) {
  // A document type could declare entities; no table of contents or package
  // metadata needs one, so refuse it before libxml2 reads any declaration.
  // Reading as UTF-8 whatever the document claims keeps this search honest:
  // text in another encoding fails to parse instead of hiding a declaration.
  if (text.find("<!DOCTYPE") != std::string_view::npos) return nullptr;
  // xmlReadMemory takes its length as an int, so a larger size would not survive the cast below.
  if (text.size() > static_cast<size_t>(INT_MAX)) return nullptr;
  KeepLibrariesForDetachedThreads();
  Doc doc(xmlReadMemory(text.data(), static_cast<int>(text.size()), nullptr,
                        "UTF-8",
                        XML_PARSE_NONET | XML_PARSE_NOERROR |
                            XML_PARSE_NOWARNING));
  if (!doc) return nullptr;
  // Looks at the parsed tree as well as the text, so a document type the exact search above did
  // not match is still refused.
  if (doc->intSubset != nullptr || doc->extSubset != nullptr) return nullptr;
  if (xmlDocGetRootElement(doc.get()) == nullptr) return nullptr;
  return doc;
}

// Compares local names, case-sensitively, and ignores the namespace: with x declared as a prefix,
// x:file matches "file".
bool Is(const xmlNode* node, const char* name) {
  return node != nullptr && node->type == XML_ELEMENT_NODE &&
         xmlStrcmp(node->name, reinterpret_cast<const xmlChar*>(name)) == 0;
}

std::vector<xmlNode*> Children(const xmlNode* parent, const char* name) {
  std::vector<xmlNode*> found;
  for (xmlNode* child = parent->children; child; child = child->next) {
    if (Is(child, name)) found.push_back(child);
  }
  return found;
}

bool OptionalChild(const xmlNode* parent, const char* name, xmlNode*& found) {
  found = nullptr;
  for (xmlNode* child = parent->children; child; child = child->next) {
    if (!Is(child, name)) continue;
    // A second match fails with `found` still on the first, so callers must test the result before
    // using it.
    if (found) return false;
    found = child;
  }
  return true;
}

bool OnlyChild(const xmlNode* parent, const char* name, xmlNode*& found) {
  return OptionalChild(parent, name, found) && found != nullptr;
}

// Joins the pieces around comments: "12<!-- -->3" reads as "123". An empty element succeeds with
// an empty string; on failure `out` may hold partial text.
bool Text(const xmlNode* node, std::string& out) {
  out.clear();
  for (const xmlNode* child = node->children; child; child = child->next) {
    switch (child->type) {
      case XML_TEXT_NODE:
      case XML_CDATA_SECTION_NODE:
        if (child->content) {
          out += reinterpret_cast<const char*>(child->content);
        }
        break;
      case XML_COMMENT_NODE:
        break;
      default:
        return false;
    }
  }
  return true;
}

bool Number(const xmlNode* node, uint64_t& out) {
  std::string text;
  if (!Text(node, text)) return false;
  size_t begin = 0;
  size_t end = text.size();
  while (begin < end && IsSpace(text[begin])) ++begin;
  while (end > begin && IsSpace(text[end - 1])) --end;
  if (begin == end) return false;
  uint64_t value = 0;
  for (size_t i = begin; i < end; ++i) {
    const char c = text[i];
    if (c < '0' || c > '9') return false;
    const uint64_t digit = static_cast<uint64_t>(c - '0');
    // Tests before multiplying, so the value cannot wrap. After 1844674407370955161, a digit 5
    // gives exactly UINT64_MAX and passes, while a 6 lowers the limit to 1844674407370955160 and
    // is refused.
    if (value > (UINT64_MAX - digit) / 10) return false;
    value = value * 10 + digit;
  }
  out = value;
  return true;
}

bool Attribute(const xmlNode* node, const char* name, std::string& out) {
  xmlChar* value =
      xmlGetNoNsProp(node, reinterpret_cast<const xmlChar*>(name));
  if (!value) return false;
  out = reinterpret_cast<const char*>(value);
  // xmlGetNoNsProp returns an allocated copy that the caller must free.
  xmlFree(value);
  return true;
}

}  // namespace pkgsig::xml
