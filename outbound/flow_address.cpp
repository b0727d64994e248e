/*
 * Turns an address into its output file name and its log text, and joins the paths that messages
 * show. The file name carries the domain as it is stored, while every shown text passes through
 * printable, so a shown text must not be used to find a file.
 */
#include "outbound/flow_address.h"

#include "host/names.h"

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
  std::string text = printable(domain);
  text += '#';
  text += std::to_string(zone);
  text += ':';
  text += std::to_string(net);
  text += '/';
  text += std::to_string(node);
  return text;
}

std::string FlowAddress::text() const { return node_text() + "." + std::to_string(point); }

char shown_separator(std::string_view base) {
  bool letter = !base.empty() && ((base[0] >= 'A' && base[0] <= 'Z') ||
                                  (base[0] >= 'a' && base[0] <= 'z'));
  // The drive letter alone decides: "c:/out" takes the backslash though it holds none.
  bool drive = letter && base.size() >= 2 && base[1] == ':';
  return drive || base.find('\\') != std::string_view::npos ? '\\' : '/';
}

std::string shown_path(std::string_view dir, char separator, std::string_view name) {
  std::string path(dir);
  if (separator != '/' || (!path.empty() && path.back() != '/')) path += separator;
  path.append(name);
  return printable(path);
}
