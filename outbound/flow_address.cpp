#include "outbound/flow_address.h"

std::string FlowAddress::hold_name() const {
  std::string name = "H.";
  for (std::int32_t n : {zone, net, node, point}) {
    name += std::to_string(n);
    name += '.';
  }
  name.append(domain);
  return name;
}

std::string FlowAddress::node_text() const {
  std::string text(domain);
  text += '#';
  text += std::to_string(zone);
  text += ':';
  text += std::to_string(net);
  text += '/';
  text += std::to_string(node);
  return text;
}

std::string FlowAddress::text() const { return node_text() + "." + std::to_string(point); }

std::string shown_path(std::string_view dir, std::string_view name) {
  // The shown path always gets its backslash, even after a root that ends
  // in one: that is how the paths have always looked in the messages.
  std::string path(dir);
  path += path_separator;
  path.append(name);
  return path;
}
