// How a destination grows when more than one list goes into it: what stood
// there keeps its bytes, and each new list adds the lines the destination
// does not hold yet, whatever ended them. The result is written to a new
// file that takes the destination's place only when complete, so a list
// the other mailer has not sent yet is never lost and never half-written.
#ifndef HOLDXFER_OUTBOUND_DESTINATION_MERGE_H
#define HOLDXFER_OUTBOUND_DESTINATION_MERGE_H

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "host/host.h"
#include "host/text_file.h"
#include "outbound/name_set.h"

class MergedDestination {
 public:
  // Starts from a finished copy that stands at the destination on its own;
  // with replace it takes the place of a symbolic link there.
  HostStatus start_from_copy(std::unique_ptr<OutputFile> copy, bool replace);
  // Starts from what stands under name in the output directory output_host
  // (nothing when it is gone), written again into file, which takes its
  // permission bits and, run as root, its owner and group. The lists added
  // are kept, so that the merge can be made again.
  HostStatus start_from_existing(Host& host, const std::string& output_host,
                                 const std::string& name, std::unique_ptr<OutputFile> file);
  // Adds the lines of a finished copy that the destination does not hold
  // yet; a list's own repeated lines are all kept, as a copy would keep
  // them. added tells whether there was any. On failure the destination is
  // as it was before.
  HostStatus add(OutputFile& copy, bool& added);
  HostStatus add(ByteSource& copy, bool& added);
  // Gives the result its name (exists when a copy's name was taken in the
  // meantime). A merge that added no line changes nothing. One started
  // from what stood there looks at the name again first: where another
  // program rewrote, replaced or removed it since it was read (or made it,
  // where nothing stood), the merge is made again from what stands now, at
  // most merges_again times, and changed when it never stood still.
  HostStatus finish(const std::string& name);
  static constexpr int merges_again = 3;
  // Started from what stood there: whether the k-th list added brought a
  // line, as the merge that took the name found.
  bool merges_standing() const { return mode_ == Mode::replace_if_changed; }
  bool added(std::size_t k) const { return added_[k] != 0; }
  // The first read found a symbolic link at the name, which counts as
  // absent: the step made its destination, as over a link before the run.
  bool first_read_link() const { return first_read_link_; }
  // The file being built, for a caller that must place it otherwise.
  OutputFile& file() { return *file_; }

 private:
  HostStatus write(std::string_view bytes);
  HostStatus read_standing(const std::string& name);
  HostStatus add_lines(ByteSource& copy, bool& added, std::string* keep);
  // The name as it was read still stands there: the result may replace it.
  HostStatus name_if_unchanged(const std::string& name, bool& changed);
  HostStatus merge_again(const std::string& name);

  std::unique_ptr<OutputFile> file_;
  TextWriter out_;
  NameSet held_;
  std::uint64_t length_ = 0;
  bool ends_open_ = false;  // the last line has no line feed
  bool changed_ = false;
  // Not ok once a failed add could not be taken back: why it could not.
  HostStatus broken_;
  enum class Mode { publish, replace, replace_if_changed } mode_ = Mode::publish;
  // replace_if_changed: where the destination stands, what stood there
  // when it was read (nothing: none stood), and each list added, as it
  // was added and with whether it brought a line.
  Host* host_ = nullptr;
  std::string output_host_;
  bool read_none_ = false;
  bool read_link_ = false;  // what stood there was a link, not read through
  bool read_once_ = false, first_read_link_ = false;
  EntryStamp read_;
  std::vector<std::string> lists_;
  std::vector<unsigned char> added_;
};

// Merges a finished list into what stands under name in the output
// directory output_host (nothing, when it is gone): a new file is made for
// the result, which takes the name only when complete. added tells whether
// the list brought a line, as the merge that took the name found; true
// where the merge failed before it knew.
HostStatus merge_into_existing(Host& host, const std::string& output_host,
                               const std::string& name, OutputFile& list, bool& added);
HostStatus merge_into_existing(Host& host, const std::string& output_host,
                               const std::string& name, ByteSource& list, bool& added);

#endif
