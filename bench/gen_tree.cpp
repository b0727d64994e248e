// Writes a Binkley tree of N hold flow files for the benchmark, with the
// files the walk must pass over, a copy holding the hold files only (the
// baseline for a plain copy) and control files. The same seed gives the
// same tree.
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

std::string flow_text(unsigned lines) {
  const char* eol = below(2) ? "\r\n" : "\n";
  std::string text;
  for (unsigned i = 0; i < lines; ++i) {
    static const char* const marks[] = {"#", "^", ""};
    text += marks[below(3)];
    text += "C:\\FILES\\OUT\\F" + hex(static_cast<unsigned>(next_random() & 0xFFFFFF), 6) +
            ".ZIP" + eol;
  }
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s DIR N [LINES [SEED]]\n", argv[0]);
    return 2;
  }
  std::string dir = argv[1];
  long n = std::atol(argv[2]);
  unsigned lines = argc > 3 ? static_cast<unsigned>(std::atoi(argv[3])) : 4;
  rng_state = argc > 4 ? std::strtoull(argv[4], nullptr, 10) | 1 : 1;

  make_dir(dir);
  make_dir(dir + "/c");
  make_dir(dir + "/c/bt");
  make_dir(dir + "/holdonly");
  make_dir(dir + "/d");
  const char* outbounds[] = {"outbound", "outbound.001", "outbound.003", "outbound.004"};
  for (const char* o : outbounds) {
    make_dir(dir + "/c/bt/" + o);
    make_dir(dir + "/holdonly/" + o);
  }
  static const char* const others[] = {".flo", ".clo", ".out", ".bsy", ".try"};
  unsigned next_node[4] = {0, 0, 0, 0};
  long made = 0;
  while (made < n) {
    // Most mail goes to the primary zone.
    unsigned o = below(10) < 8 ? 0 : 1 + below(3);
    unsigned node = next_node[o]++;
    std::string base = hex(1 + node / 60000, 4) + hex(node % 60000, 4);
    std::string rel = std::string(outbounds[o]) + "/";
    if (below(10) == 0) {
      std::string pnt = rel + base + ".pnt";
      make_dir(dir + "/c/bt/" + pnt);
      make_dir(dir + "/holdonly/" + pnt);
      unsigned points = 2 + below(4);
      for (unsigned p = 1; p <= points && made < n; ++p, ++made) {
        std::string text = flow_text(lines);
        std::string name = pnt + "/" + hex(p, 8) + ".hlo";
        write_file(dir + "/c/bt/" + name, text);
        write_file(dir + "/holdonly/" + name, text);
      }
    } else {
      std::string text = flow_text(lines);
      write_file(dir + "/c/bt/" + rel + base + ".hlo", text);
      write_file(dir + "/holdonly/" + rel + base + ".hlo", text);
      ++made;
    }
    if (below(10) < 3)
      write_file(dir + "/c/bt/" + rel + base + others[below(5)], flow_text(1));
  }
  const std::string table =
      "ADDRESS 2\\fidonet\nAKA 1\\fidonet\nAKA 3\\fidonet\nAKA 4\\fidonet\n"
      "OUTPUTDRIVE D:\nBINKLEYPATH C:\\BT\n";
  write_file(dir + "/holdxfer.ctl", table);
  write_file(dir + "/holdxfer-diag.ctl", table + "LOGFILE D:\\HOLDXFER.LOG\nDIAGNOSTICS\n");
  write_file(dir + "/env", "HOLDXFER_DRIVE_C=" + dir + "/c\nHOLDXFER_DRIVE_D=" + dir + "/d\n");
  return 0;
}
