// A pugixml yardstick for the client's parse and dispatch: every attribute of
// every element read, and the text of each, at least what a dispatch reads.
#pragma once

#ifdef KC_HAVE_PUGIXML
#include <pugixml.hpp>

#include <cstring>

namespace benchpugi {

inline size_t ReadAll(const pugi::xml_node &node)
{
    size_t sum = 0;
    for (const pugi::xml_node &child : node.children()) {
        for (const pugi::xml_attribute &attribute : child.attributes())
            sum += std::strlen(attribute.value());
        sum += std::strlen(child.child_value()) + ReadAll(child);
    }
    return sum;
}

} // namespace benchpugi
#endif
