// The few libxml2 calls the archive reader and the metadata check share.
// Documents are parsed with no network, no DTD and no entity substitution;
// one that declares a document type is refused outright.
#pragma once

#include <libxml/tree.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace pkgsig::xml {

struct DocFree {
  void operator()(xmlDoc* doc) const { xmlFreeDoc(doc); }
};
using Doc = std::unique_ptr<xmlDoc, DocFree>;

// The parsed document, or null when it is not well-formed, is larger than
// libxml2 takes in one call, or carries a document type declaration.
Doc Parse(std::string_view text);

bool Is(const xmlNode* node, const char* name);
std::vector<xmlNode*> Children(const xmlNode* parent, const char* name);
// The one child of that name: false when there are several. `found` is null
// when there is none.
bool OptionalChild(const xmlNode* parent, const char* name, xmlNode*& found);
bool OnlyChild(const xmlNode* parent, const char* name, xmlNode*& found);

// The element's text, from text and CDATA children only: anything else
// inside it (elements, entity references) makes it false.
bool Text(const xmlNode* node, std::string& out);
// A decimal number without sign, surrounding white space allowed.
bool Number(const xmlNode* node, uint64_t& out);
// The attribute's value; false when absent.
bool Attribute(const xmlNode* node, const char* name, std::string& out);

}  // namespace pkgsig::xml
