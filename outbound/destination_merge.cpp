#include "outbound/destination_merge.h"

#include <vector>

namespace {

// The text of a line without what ends it: CR LF, LF, or nothing at the end
// of the file.
std::string_view line_text(std::string_view raw) {
  if (!raw.empty() && raw.back() == '\n') raw.remove_suffix(1);
  if (!raw.empty() && raw.back() == '\r') raw.remove_suffix(1);
  return raw;
}

// Calls take(line) for every line of source with what ends it; a line of
// any length is handed over whole.
template <class Take>
HostStatus for_each_line(ByteSource& source, Take take) {
  char buf[16 * 1024];
  std::string line;
  for (;;) {
    std::size_t got = 0;
    HostStatus st = source.read(buf, sizeof buf, got);
    if (st != HostStatus::ok) return st;
    if (got == 0) break;
    std::string_view chunk(buf, got);
    while (!chunk.empty()) {
      std::size_t lf = chunk.find('\n');
      if (lf == std::string_view::npos) {
        line.append(chunk);
        break;
      }
      std::string_view piece = chunk.substr(0, lf + 1);
      chunk.remove_prefix(lf + 1);
      HostStatus taken;
      if (line.empty()) {
        taken = take(piece);
      } else {
        line.append(piece);
        taken = take(std::string_view(line));
        line.clear();
      }
      if (taken != HostStatus::ok) return taken;
    }
  }
  return line.empty() ? HostStatus::ok : take(std::string_view(line));
}

template <class List>
HostStatus merge_list(Host& host, const std::string& output_host, const std::string& name,
                      List& list, bool& added) {
  added = true;
  MergedDestination merged;
  std::unique_ptr<OutputFile> file;
  HostStatus st = host.create_output(output_host, file);
  if (st == HostStatus::ok)
    st = merged.start_from_existing(host, output_host, name, std::move(file));
  if (st == HostStatus::ok) st = merged.add(list, added);
  if (st == HostStatus::ok) st = merged.finish(name);
  if (st == HostStatus::ok) added = merged.added(0);
  return st;
}

}  // namespace

HostStatus merge_into_existing(Host& host, const std::string& output_host,
                               const std::string& name, OutputFile& list, bool& added) {
  return merge_list(host, output_host, name, list, added);
}

HostStatus merge_into_existing(Host& host, const std::string& output_host,
                               const std::string& name, ByteSource& list, bool& added) {
  return merge_list(host, output_host, name, list, added);
}

HostStatus MergedDestination::write(std::string_view bytes) {
  length_ += bytes.size();
  if (!bytes.empty()) ends_open_ = bytes.back() != '\n';
  return out_.write_raw(bytes);
}

HostStatus MergedDestination::start_from_copy(std::unique_ptr<OutputFile> copy, bool replace) {
  file_ = std::move(copy);
  mode_ = replace ? Mode::replace : Mode::publish;
  changed_ = true;
  std::unique_ptr<ByteSource> back;
  HostStatus st = file_->read_back(back);
  if (st != HostStatus::ok) return st;
  st = for_each_line(*back, [this](std::string_view raw) -> HostStatus {
    length_ += raw.size();
    ends_open_ = raw.back() != '\n';
    held_.insert(line_text(raw));
    return HostStatus::ok;
  });
  out_.attach(file_.get());
  return st;
}

HostStatus MergedDestination::start_from_existing(Host& host, const std::string& output_host,
                                                  const std::string& name,
                                                  std::unique_ptr<OutputFile> file) {
  file_ = std::move(file);
  mode_ = Mode::replace_if_changed;
  host_ = &host;
  output_host_ = output_host;
  out_.attach(file_.get());
  return read_standing(name);
}

HostStatus MergedDestination::read_standing(const std::string& name) {
  std::unique_ptr<ByteSource> source;
  FileAttributes attributes;
  HostStatus st = host_->open_output_entry(output_host_, name, source, attributes, read_);
  // The other mailer may have sent it and removed it since it was listed.
  // A symbolic link put in its place is not read through: the merge is
  // made from nothing, and its result replaces the link itself.
  read_none_ = st == HostStatus::not_found || st == HostStatus::link_stands;
  read_link_ = st == HostStatus::link_stands;
  if (!read_once_) first_read_link_ = read_link_;
  read_once_ = true;
  if (read_none_) return HostStatus::ok;
  if (st != HostStatus::ok) return st;
  // The result takes the place of a list the other mailer may be sending:
  // it keeps that list's owner and mode, before a byte of it is written.
  st = file_->take_attributes(attributes);
  if (st != HostStatus::ok) return st;
  st = for_each_line(*source, [this](std::string_view raw) -> HostStatus {
    held_.insert(line_text(raw));
    return write(raw);
  });
  if (st != HostStatus::ok) return st;
  return out_.flush();
}

HostStatus MergedDestination::add(OutputFile& copy, bool& added) {
  std::unique_ptr<ByteSource> back;
  HostStatus st = copy.read_back(back);
  if (st != HostStatus::ok) return st;
  return add(*back, added);
}

HostStatus MergedDestination::add(ByteSource& copy, bool& added) {
  if (!merges_standing()) return add_lines(copy, added, nullptr);
  std::string list;
  HostStatus st = add_lines(copy, added, &list);
  if (st != HostStatus::ok) return st;
  lists_.push_back(std::move(list));
  added_.push_back(added ? 1 : 0);
  return st;
}

HostStatus MergedDestination::add_lines(ByteSource& copy, bool& added, std::string* keep) {
  added = false;
  if (broken_ != HostStatus::ok) return broken_;
  std::uint64_t length = length_;
  bool ends_open = ends_open_, changed = changed_;
  std::vector<std::string> new_lines;
  HostStatus st = for_each_line(copy, [&](std::string_view raw) -> HostStatus {
      if (keep) keep->append(raw);
      std::string_view text = line_text(raw);
      if (held_.contains(text)) return HostStatus::ok;
      // The earlier text's last line gets its end, or the first new line
      // would join it.
      if (ends_open_) {
        HostStatus ended = write("\r\n");
        if (ended != HostStatus::ok) return ended;
      }
      new_lines.emplace_back(text);
      changed_ = true;
      return write(raw);
    });
  if (st == HostStatus::ok) st = out_.flush();
  if (st != HostStatus::ok) {
    out_.attach(file_.get());
    HostStatus cut = file_->truncate(length);
    if (cut != HostStatus::ok) broken_ = cut;
    length_ = length;
    ends_open_ = ends_open;
    changed_ = changed;
    return st;
  }
  for (const std::string& text : new_lines) held_.insert(text);
  added = !new_lines.empty();
  return HostStatus::ok;
}

HostStatus MergedDestination::finish(const std::string& name) {
  for (int again = 0;; ++again) {
    if (broken_ != HostStatus::ok) return broken_;
    if (!file_) return HostStatus::other_error;
    HostStatus st = out_.flush();
    if (st != HostStatus::ok) return st;
    switch (mode_) {
      case Mode::publish: return file_->publish(name);
      case Mode::replace: return file_->replace(name);
      case Mode::replace_if_changed: break;
    }
    if (!changed_) return HostStatus::ok;
    bool changed = false;
    st = name_if_unchanged(name, changed);
    if (!changed) return st;
    if (again == merges_again) return HostStatus::changed;
    st = merge_again(name);
    if (st != HostStatus::ok) return st;
  }
}

HostStatus MergedDestination::name_if_unchanged(const std::string& name, bool& changed) {
  changed = false;
  if (read_link_) {
    // The link read as absent still stands: it is replaced, as a link that
    // stood there before the run is. Gone, the name is made as below.
    EntryStamp now;
    HostStatus st = host_->output_entry_stamp(output_host_, name, now);
    if (st == HostStatus::ok && now == read_) return file_->replace(name);
    if (st == HostStatus::ok) {
      changed = true;
      return st;
    }
    if (st != HostStatus::not_found) return st;
  }
  if (read_none_) {
    // Nothing stood there: the name is made only where nothing stands yet.
    HostStatus st = file_->publish(name);
    changed = st == HostStatus::exists;
    return st;
  }
  EntryStamp now;
  HostStatus st = host_->output_entry_stamp(output_host_, name, now);
  // One gone meanwhile was sent and removed: what it held is not to be
  // written back, so it is merged again from nothing.
  if (st == HostStatus::not_found || (st == HostStatus::ok && now != read_)) {
    changed = true;
    return st;
  }
  if (st != HostStatus::ok) return st;
  return file_->replace(name);
}

HostStatus MergedDestination::merge_again(const std::string& name) {
  std::unique_ptr<OutputFile> file;
  HostStatus st = host_->create_output(output_host_, file);
  if (st != HostStatus::ok) return st;
  file_ = std::move(file);  // the result that came too late goes unnamed
  out_.attach(file_.get());
  held_ = NameSet();
  length_ = 0;
  ends_open_ = false;
  changed_ = false;
  st = read_standing(name);
  for (std::size_t k = 0; k < lists_.size() && st == HostStatus::ok; ++k) {
    StringSource list(lists_[k]);
    bool added = false;
    st = add_lines(list, added, nullptr);
    added_[k] = added ? 1 : 0;
  }
  return st;
}
