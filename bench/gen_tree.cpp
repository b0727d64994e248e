// Writes a Binkley tree of N hold flow files for the benchmark, with the
// files the walk must pass over, a copy holding the hold files only (the
// baseline for a plain copy) and control files. The same seed gives the
// same tree.
//
// The default shape: most files in the primary outbound, the rest in three
// zone outbounds, one node in ten with a point directory, and 30% other
// files beside the hold files. Busy flags (.bsy, .csy) stand only beside
// nodes and points that have no hold mail, so no hold file is kept back; a
// few hold packets and file requests (.hut, .req) stand beside hold nodes,
// which the converter names with a warning and leaves.
//
// --merge: N hold files in the primary outbound that all map to one
// destination (00640002x00001.hlo, ...). --flat: N hold files for N
// distinct nodes in the primary outbound, the baseline for --merge.
// --unended: N empty hold files and N / 10 whose last line has no line
// feed, each for its own node, in the primary outbound: the lists a copy
// run looks at again after reading them, among the empty poll lists it
// does not.
// --translated: the default shape, every line naming one of the files of
// a few hundred directories under DIR/files (C:\FILES\D012\F0003A.ZIP), which
// stand there named in lower case, and holdxfer-translate.ctl, the control
// file with the TRANSLATE line that maps C:\FILES there.
#include <stdlib.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

std::uint64_t rng_state = 1;

std::uint64_t next_random() {
  // xorshift64*: small, fast and the same everywhere.
  rng_state ^= rng_state >> 12;
  rng_state ^= rng_state << 25;
  rng_state ^= rng_state >> 27;
  return rng_state * 2685821657736338717ULL;
}

unsigned below(unsigned n) { return static_cast<unsigned>(next_random() % n); }

void make_dir(const std::string& path) {
  if (mkdir(path.c_str(), 0755) != 0 && errno != EEXIST) {
    std::perror(path.c_str());
    std::exit(1);
  }
}

void write_file(const std::string& path, const std::string& data) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f || std::fwrite(data.data(), 1, data.size(), f) != data.size() ||
      std::fclose(f) != 0) {
    std::perror(path.c_str());
    std::exit(1);
  }
}

std::string hex(unsigned value, int digits) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%0*X", digits, value);
  return buf;
}

// --translated: the lines name files_per_dir files in each of file_dirs
// directories.
bool translated = false;
constexpr unsigned file_dirs = 300, files_per_dir = 100;

std::string flow_text(unsigned lines) {
  const char* eol = below(2) ? "\r\n" : "\n";
  std::string text;
  for (unsigned i = 0; i < lines; ++i) {
    static const char* const marks[] = {"#", "^", ""};
    text += marks[below(3)];
    if (translated)
      text += "C:\\FILES\\D" + hex(below(file_dirs), 3) + "\\F" + hex(below(files_per_dir), 5) +
              ".ZIP" + eol;
    else
      text += "C:\\FILES\\OUT\\F" + hex(static_cast<unsigned>(next_random() & 0xFFFFFF), 6) +
              ".ZIP" + eol;
  }
  return text;
}

// The files the translated lines name, in lower case.
void write_named_files(const std::string& dir) {
  make_dir(dir + "/files");
  for (unsigned d = 0; d < file_dirs; ++d) {
    std::string sub = dir + "/files/d" + hex(d, 3);
    for (char& c : sub) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
    make_dir(sub);
    for (unsigned f = 0; f < files_per_dir; ++f) {
      std::string name = "f" + hex(f, 5) + ".zip";
      for (char& c : name) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
      write_file(sub + "/" + name, "");
    }
  }
}

void write_hold(const std::string& dir, const std::string& name, unsigned lines) {
  std::string text = flow_text(lines);
  write_file(dir + "/c/bt/" + name, text);
  write_file(dir + "/holdonly/" + name, text);
}

// One flat outbound: every file for one node (merge) or each for its own.
void write_flat(const std::string& dir, long n, unsigned lines, bool merge) {
  for (long i = 0; i < n; ++i) {
    char name[64];
    if (merge)
      std::snprintf(name, sizeof name, "outbound/00640002x%05ld.hlo", i);
    else
      std::snprintf(name, sizeof name, "outbound/%04lX%04lX.hlo", 0x64 + i / 60000,
                    i % 60000);
    write_hold(dir, name, lines);
  }
}

void write_unended(const std::string& dir, long n, unsigned lines) {
  for (long i = 0; i < n + n / 10; ++i) {
    char name[64];
    std::snprintf(name, sizeof name, "outbound/%04lX%04lX.hlo", 0x64 + i / 60000, i % 60000);
    std::string text;
    if (i % 11 == 10) {
      text = flow_text(lines);
      while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    }
    write_file(dir + "/c/bt/" + name, text);
    write_file(dir + "/holdonly/" + name, text);
  }
}

void write_tree(const std::string& dir, long n, unsigned lines) {
  const char* outbounds[] = {"outbound", "outbound.001", "outbound.003", "outbound.004"};
  for (const char* o : outbounds) {
    make_dir(dir + "/c/bt/" + o);
    make_dir(dir + "/holdonly/" + o);
  }
  // Files beside a hold node that the walk passes over.
  static const char* const others[] = {".flo", ".clo", ".out", ".dlo", ".try"};
  // Busy flags, in the letter cases mailers write them.
  static const char* const busy[] = {".bsy", ".bsy", ".csy", ".BSY"};
  // Hold packets and file requests: a few, spread over the tree.
  const long left_behind = 2 + n / 5000;
  const long left_stride = n / left_behind > 0 ? n / left_behind : 1;
  long left_made = 0;
  unsigned next_node[4] = {0, 0, 0, 0};
  long made = 0;
  while (made < n) {
    // Most mail goes to the primary zone.
    unsigned o = below(10) < 8 ? 0 : 1 + below(3);
    unsigned node = next_node[o]++;
    std::string base = hex(1 + node / 60000, 4) + hex(node % 60000, 4);
    std::string rel = std::string(outbounds[o]) + "/";
    if (below(25) == 0) {
      // A node in session with no hold mail: its flag and its outgoing mail.
      write_file(dir + "/c/bt/" + rel + base + busy[below(4)], "");
      write_file(dir + "/c/bt/" + rel + base + (below(2) ? ".flo" : ".out"), flow_text(1));
      continue;
    }
    if (below(10) == 0) {
      std::string pnt = rel + base + ".pnt";
      make_dir(dir + "/c/bt/" + pnt);
      make_dir(dir + "/holdonly/" + pnt);
      unsigned points = 2 + below(4);
      unsigned p = 1;
      for (; p <= points && made < n; ++p, ++made)
        write_hold(dir, pnt + "/" + hex(p, 8) + ".hlo", lines);
      // Now and then a point of this node in session, without hold mail.
      if (below(5) == 0) {
        write_file(dir + "/c/bt/" + pnt + "/" + hex(p, 8) + busy[below(4)], "");
        write_file(dir + "/c/bt/" + pnt + "/" + hex(p, 8) + ".flo", flow_text(1));
      }
    } else {
      if (made >= left_made * left_stride && left_made < left_behind) {
        write_file(dir + "/c/bt/" + rel + base + (left_made % 2 ? ".req" : ".hut"),
                   flow_text(1));
        ++left_made;
      }
      write_hold(dir, rel + base + ".hlo", lines);
      ++made;
    }
    if (below(10) < 3)
      write_file(dir + "/c/bt/" + rel + base + others[below(5)], flow_text(1));
  }
}

}  // namespace

int main(int argc, char** argv) {
  enum { Tree, Merge, Flat, Unended } shape = Tree;
  int a = 1;
  if (argc > 1 && std::string(argv[1]) == "--merge") shape = Merge, ++a;
  else if (argc > 1 && std::string(argv[1]) == "--flat") shape = Flat, ++a;
  else if (argc > 1 && std::string(argv[1]) == "--unended") shape = Unended, ++a;
  else if (argc > 1 && std::string(argv[1]) == "--translated") translated = true, ++a;
  if (argc - a < 2) {
    std::fprintf(stderr,
                 "usage: %s [--merge|--flat|--unended|--translated] DIR N [LINES [SEED]]\n",
                 argv[0]);
    return 2;
  }
  std::string dir = argv[a];
  long n = std::atol(argv[a + 1]);
  unsigned lines = argc > a + 2 ? static_cast<unsigned>(std::atoi(argv[a + 2])) : 4;
  rng_state = argc > a + 3 ? std::strtoull(argv[a + 3], nullptr, 10) | 1 : 1;

  make_dir(dir);
  make_dir(dir + "/c");
  make_dir(dir + "/c/bt");
  make_dir(dir + "/holdonly");
  make_dir(dir + "/d");
  if (shape == Tree) {
    write_tree(dir, n, lines);
  } else {
    make_dir(dir + "/c/bt/outbound");
    make_dir(dir + "/holdonly/outbound");
    if (shape == Unended)
      write_unended(dir, n, lines);
    else
      write_flat(dir, n, lines, shape == Merge);
  }
  const std::string table =
      "ADDRESS 2\\fidonet\nAKA 1\\fidonet\nAKA 3\\fidonet\nAKA 4\\fidonet\n"
      "OUTPUTDRIVE D:\nBINKLEYPATH C:\\BT\n";
  write_file(dir + "/holdxfer.ctl", table);
  write_file(dir + "/holdxfer-diag.ctl", table + "LOGFILE D:\\HOLDXFER.LOG\nDIAGNOSTICS\n");
  write_file(dir + "/env", "HOLDXFER_DRIVE_C=" + dir + "/c\nHOLDXFER_DRIVE_D=" + dir + "/d\n");
  if (translated) {
    write_named_files(dir);
    char* absolute = realpath(dir.c_str(), nullptr);
    if (!absolute) {
      std::perror(dir.c_str());
      return 1;
    }
    write_file(dir + "/holdxfer-translate.ctl",
               table + "TRANSLATE C:\\FILES " + absolute + "/files\n");
    std::free(absolute);
  }
  return 0;
}
