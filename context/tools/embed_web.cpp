// Build step: turns the web interface's static export into the C++ tables the executable
// serves it from. Every file is stored once as a Brotli stream (identical contents share one
// stream), looked up through a perfect hash; every page's inline scripts and every script
// file get their content-security hash; every style element gets the nonce placeholder.
//
//   vur_rovu_embed_web --input DIR --output FILE.cpp --function NAME [--depfile FILE]

#include <brotli/encode.h>
#include <openssl/evp.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "vur_rovu/base/base64.hpp"
#include "vur_rovu/context/assets.hpp"
#include "vur_rovu/context/perfect_hash.hpp"

namespace fs = std::filesystem;
using vur_rovu::context::Displacement;
using vur_rovu::context::KeyHashes;

namespace {

// Keys per displacement pair, on average.
constexpr std::size_t kBucketSize = 5;
// Both settings feed `brotli()`. Maximum quality trades build time for smaller stored streams.
constexpr int kBrotliQuality = BROTLI_MAX_QUALITY;
constexpr int kBrotliWindow = BROTLI_DEFAULT_WINDOW;

// Filled by `parse_args`; `depfile` stays empty unless --depfile is given.
struct Options {
  fs::path input;
  fs::path output;
  std::string function;
  std::optional<fs::path> depfile;
};

// Exits with status 1, so a failing run fails the build. Being `[[noreturn]]`, it lets callers end
// without a return after it.
[[noreturn]] void die(const std::string& message) {
  std::cerr << "vur_rovu_embed_web: " << message << "\n";
  std::exit(1);
}

// Binary mode keeps the bytes exactly as on disk, so hashes and compression see the real contents.
std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) die("cannot read " + path.string());
  std::ostringstream text;
  text << in.rdbuf();
  return std::move(text).str();
}

bool ends_with(std::string_view s, std::string_view suffix) {
  return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

// ASCII-only folding with no locale; bytes outside 'A'..'Z' pass unchanged.
char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Only `s` is lowered, so `prefix` must already be all lowercase for a match.
bool starts_with_ci(std::string_view s, std::size_t pos, std::string_view prefix) {
  if (s.size() - pos < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    if (lower(s[pos + i]) != prefix[i]) return false;
  }
  return true;
}

// A linear case-insensitive search from `from`; it returns npos when the needle does not fit in
// the rest of the text.
std::size_t find_ci(std::string_view s, std::size_t from, std::string_view needle) {
  for (std::size_t i = from; i + needle.size() <= s.size(); ++i) {
    if (starts_with_ci(s, i, needle)) return i;
  }
  return std::string_view::npos;
}

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

// Whether the element named at `pos` ("<script" or "<style") really starts a tag there.
bool tag_at(std::string_view html, std::size_t pos, std::string_view open) {
  if (!starts_with_ci(html, pos, open)) return false;
  const std::size_t after = pos + open.size();
  return after < html.size() && (is_space(html[after]) || html[after] == '>' || html[after] == '/');
}

// Attribute names are lowercased and values are dropped; callers only test which attributes are
// present.
struct StartTag {
  std::size_t end = 0;  // one past '>'
  std::vector<std::string> attribute_names;
};

// Parsing starts just past the element name at `pos + name_len`. Whitespace and '/' between
// attributes are skipped, and quoted or unquoted values are stepped over. Parsing stops at the
// first '>' outside a value. For `<script src="a>b.js">` the quoted '>' is skipped, `end` lands
// after the final '>', and the names are {"src"}. Running out of text ends the build.
StartTag parse_start_tag(std::string_view html, std::size_t pos, std::size_t name_len) {
  StartTag tag;
  std::size_t i = pos + name_len;
  while (i < html.size()) {
    while (i < html.size() && (is_space(html[i]) || html[i] == '/')) ++i;
    if (i >= html.size()) break;
    if (html[i] == '>') {
      tag.end = i + 1;
      return tag;
    }
    std::string name;
    while (i < html.size() && !is_space(html[i]) && html[i] != '=' && html[i] != '>' &&
           html[i] != '/') {
      name.push_back(lower(html[i++]));
    }
    tag.attribute_names.push_back(name);
    while (i < html.size() && is_space(html[i])) ++i;
    if (i < html.size() && html[i] == '=') {
      ++i;
      while (i < html.size() && is_space(html[i])) ++i;
      if (i < html.size() && (html[i] == '"' || html[i] == '\'')) {
        const char quote = html[i++];
        while (i < html.size() && html[i] != quote) ++i;
        // Steps past the closing quote.
        ++i;
      } else {
        while (i < html.size() && !is_space(html[i]) && html[i] != '>') ++i;
      }
    }
  }
  die("unterminated start tag");
}

// Hashes the exact bytes with SHA-256 through OpenSSL and base64-encodes the 32-byte digest. The
// result is wrapped as a content-security source expression, 53 characters long. A failed digest
// or a length other than 32 ends the build.
std::string csp_hash(std::string_view text) {
  std::array<std::uint8_t, 32> digest{};
  unsigned int len = 0;
  if (EVP_Digest(text.data(), text.size(), digest.data(), &len, EVP_sha256(), nullptr) != 1 ||
      len != digest.size()) {
    die("SHA-256 failed");
  }
  return "'sha256-" + vur_rovu::base::base64_encode(digest) + "'";
}

struct Page {
  std::string stored;               // the page with the style placeholders in
  std::vector<std::string> hashes;  // inline scripts, document order
};

bool is_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Walks a page's markup as both passes read it: comments are skipped whole, and a script
// element goes to `on_script` with its start tag and where its closing tag begins (npos when
// it has none), then is skipped with its body. At every other position `on_other` says where
// to go on.
template <class OnScript, class OnOther>
void scan_markup(std::string_view html, OnScript on_script, OnOther on_other) {
  std::size_t i = 0;
  while (i < html.size()) {
    // A whole comment is skipped, so a "<script" or "<style" inside it is never seen and gets no
    // hash or nonce.
    if (html.compare(i, 4, "<!--") == 0) {
      const std::size_t end = html.find("-->", i + 4);
      i = end == std::string_view::npos ? html.size() : end + 3;
    } else if (tag_at(html, i, "<script")) {
      const StartTag tag = parse_start_tag(html, i, 7);
      // The search for the closing tag starts after the start tag and ignores case, so "</SCRIPT"
      // also closes the element.
      const std::size_t close = find_ci(html, tag.end, "</script");
      on_script(tag, close);
      // `close + 8` steps over "</script". The '>' that follows is then handled by `on_other` as
      // an ordinary character.
      i = close == std::string_view::npos ? html.size() : close + 8;
    } else {
      // Every `on_other` returns a position past `i` or the end of the text; returning `i` itself
      // would loop forever.
      i = on_other(i);
    }
  }
}

// Whether any element outside scripts carries a style attribute. A nonce in style-src turns
// 'unsafe-inline' off, which would refuse those attributes, so such pages get no style nonce.
bool has_style_attributes(std::string_view html) {
  bool found = false;
  scan_markup(
      html, [](const StartTag&, std::size_t) {},
      [&](std::size_t i) {
        // Only '<' followed by an ASCII letter is read as a start tag. "</div>", "<!DOCTYPE" and a
        // stray "<" advance one character.
        if (html[i] != '<' || i + 1 >= html.size() || !is_letter(html[i + 1])) return i + 1;
        std::size_t name_end = i + 1;
        while (name_end < html.size() && !is_space(html[name_end]) && html[name_end] != '>' &&
               html[name_end] != '/') {
          ++name_end;
        }
        const StartTag tag = parse_start_tag(html, i, name_end - i);
        found = std::find(tag.attribute_names.begin(), tag.attribute_names.end(), "style") !=
                tag.attribute_names.end();
        // Returning the text's end stops the scan at the first style attribute found.
        return found ? html.size() : tag.end;
      });
  return found;
}

// Whether the page has a style element other than its first-paint rules (`data-first-paint`,
// which the web build puts in place of every page's style sheet).
bool has_own_style_elements(std::string_view html) {
  bool found = false;
  scan_markup(
      html, [](const StartTag&, std::size_t) {},
      [&](std::size_t i) {
        if (!tag_at(html, i, "<style")) return i + 1;
        const StartTag tag = parse_start_tag(html, i, 6);
        // Any style element lacking `data-first-paint` counts. A page whose only style element is
        // `<style data-first-paint>` yields false.
        found = std::find(tag.attribute_names.begin(), tag.attribute_names.end(),
                          "data-first-paint") == tag.attribute_names.end();
        return found ? html.size() : tag.end;
      });
  return found;
}

Page process_page(std::string_view html) {
  Page page;
  // First-paint rules alone leave the page's policy as it would be without them: every page
  // has them, and a nonce would refuse what 'unsafe-inline' admits there today.
  const bool nonce_styles = !has_style_attributes(html) && has_own_style_elements(html);
  // Marks how much of `html` is already in `stored`. It only moves when a nonce is inserted;
  // whatever remains is appended after the scan.
  std::size_t copied = 0;
  const std::string nonce_attribute =
      " nonce=\"" + std::string(vur_rovu::context::kStyleNoncePlaceholder) + "\"";
  scan_markup(
      html,
      [&](const StartTag& tag, std::size_t close) {
        if (close == std::string_view::npos) die("unterminated script element");
        // The body is exactly the text between the start tag's '>' and "</script". Nonce
        // insertions happen only at style elements outside scripts, so this text is the same in
        // the stored page.
        const std::string_view body = html.substr(tag.end, close - tag.end);
        const bool has_src = std::find(tag.attribute_names.begin(), tag.attribute_names.end(),
                                       "src") != tag.attribute_names.end();
        // Scripts with a src attribute and empty bodies get no hash, as the tests expect.
        if (!has_src && !body.empty()) page.hashes.push_back(csp_hash(body));
      },
      [&](std::size_t i) {
        if (!tag_at(html, i, "<style")) return i + 1;
        const StartTag tag = parse_start_tag(html, i, 6);
        if (nonce_styles) {
          // Copies up to and including "<style", then the attribute, so the start tag reads
          // `<style nonce="...">`.
          page.stored.append(html.substr(copied, i + 6 - copied));
          page.stored.append(nonce_attribute);
          copied = i + 6;
        }
        // The style body is skipped whole, so "<style" text inside CSS is not taken for another
        // element. `close + 7` steps over "</style".
        const std::size_t close = find_ci(html, tag.end, "</style");
        if (close == std::string_view::npos) die("unterminated style element");
        return close + 7;
      });
  page.stored.append(html.substr(copied));
  if (nonce_styles) {
    // Style elements the page's scripts add (its scoped styles) take their nonce from here;
    // without one the policy refuses them.
    const std::size_t head = page.stored.find("<head>");
    if (head != std::string::npos) {
      page.stored.insert(head + 6, "<meta property=\"csp-nonce\" content=\"" +
                                       std::string(vur_rovu::context::kStyleNoncePlaceholder) +
                                       "\"/>");
    }
  }
  return page;
}

std::string brotli(std::string_view data) {
  // The buffer starts at the encoder's worst-case bound plus slack. `size` goes in as the capacity
  // and comes back as the written length, which the resize then applies.
  std::string out(BrotliEncoderMaxCompressedSize(data.size()) + 16, '\0');
  std::size_t size = out.size();
  if (BrotliEncoderCompress(kBrotliQuality, kBrotliWindow, BROTLI_MODE_GENERIC, data.size(),
                            reinterpret_cast<const std::uint8_t*>(data.data()), &size,
                            reinterpret_cast<std::uint8_t*>(out.data())) != BROTLI_TRUE) {
    die("Brotli compression failed");
  }
  out.resize(size);
  return out;
}

// One SplitMix64 step: it advances `state` and returns a mixed 64-bit value. Successive calls give
// the seeds that `build_perfect_hash` tries.
std::uint64_t splitmix64(std::uint64_t& state) {
  std::uint64_t z = (state += 0x9e3779b97f4a7c15ULL);
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
  return z ^ (z >> 31);
}

// The result of one successful search. `key` is the hash seed, `displacements` holds one pair per
// bucket, and `slot_of` maps each table slot to the index of the key placed there.
struct PerfectHash {
  std::uint64_t key = 0;
  std::vector<Displacement> displacements;
  std::vector<std::size_t> slot_of;  // entry index -> key index
};

// Hash-and-displace search with as many slots as keys, so the table has no gaps. Keys are grouped
// into ceil(n / 5) buckets by `g`; 12 keys give 3 buckets. Buckets are tried largest first. For
// each, pairs (d1, d2) over 0..n-1 are tried until every key of the bucket lands on a free slot
// distinct from the others in the bucket. One bucket that cannot be placed fails the whole seed.
std::optional<PerfectHash> try_build(const std::vector<std::string>& keys, std::uint64_t key) {
  const auto n = static_cast<std::uint32_t>(keys.size());
  const std::size_t buckets_count = (keys.size() + kBucketSize - 1) / kBucketSize;
  std::vector<KeyHashes> hashes;
  for (const auto& k : keys) hashes.push_back(vur_rovu::context::key_hashes(key, k));
  std::vector<std::vector<std::size_t>> buckets(buckets_count);
  for (std::size_t i = 0; i < keys.size(); ++i) buckets[hashes[i].g % buckets_count].push_back(i);
  std::vector<std::size_t> order(buckets_count);
  for (std::size_t b = 0; b < buckets_count; ++b) order[b] = b;
  // `stable_sort` keeps equal-sized buckets in index order, so the search and its output do not
  // change between builds.
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    return buckets[a].size() > buckets[b].size();
  });

  PerfectHash out;
  out.key = key;
  out.displacements.assign(buckets_count, Displacement{});
  constexpr std::size_t kFree = static_cast<std::size_t>(-1);
  std::vector<std::size_t> slots(n, kFree);
  std::vector<std::uint32_t> tried;
  for (std::size_t b : order) {
    const auto& bucket = buckets[b];
    if (bucket.empty()) continue;
    bool placed = false;
    for (std::uint32_t d1 = 0; d1 < n && !placed; ++d1) {
      for (std::uint32_t d2 = 0; d2 < n && !placed; ++d2) {
        tried.clear();
        const Displacement d{d1, d2};
        bool fits = true;
        for (std::size_t k : bucket) {
          // This is the slot `displaced_index` gives this key under `d`; the emitted tables are
          // laid out by these same slots.
          const std::uint32_t idx = vur_rovu::context::displaced_index(hashes[k], d, n);
          if (slots[idx] != kFree || std::find(tried.begin(), tried.end(), idx) != tried.end()) {
            fits = false;
            break;
          }
          tried.push_back(idx);
        }
        if (!fits) continue;
        // `tried` holds the slots in bucket order, so `tried[j]` belongs to `bucket[j]`.
        for (std::size_t j = 0; j < bucket.size(); ++j) slots[tried[j]] = bucket[j];
        out.displacements[b] = d;
        placed = true;
      }
    }
    if (!placed) return std::nullopt;
  }
  // n keys were placed on n distinct slots, so no slot is left `kFree` here.
  out.slot_of = std::move(slots);
  return out;
}

PerfectHash build_perfect_hash(const std::vector<std::string>& keys) {
  // A fixed seed keeps the output the same from build to build.
  std::uint64_t seed = 0x5675722d526f7675ULL;
  // Each attempt takes the next seed from the fixed sequence. After 1000 failed seeds the build
  // ends.
  for (int attempt = 0; attempt < 1000; ++attempt) {
    if (auto built = try_build(keys, splitmix64(seed))) return *built;
  }
  die("no perfect hash found");
}

// A C++ string literal; octal escapes are always three digits, so no digit that follows can
// be taken into one.
std::string literal(std::string_view text) {
  std::string out = "\"";
  for (unsigned char c : text) {
    if (c >= 0x20 && c < 0x7f && c != '"' && c != '\\' && c != '?') {
      out.push_back(static_cast<char>(c));
    } else {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\%03o", c);
      out += buf;
    }
  }
  return out + "\"";
}

std::string depfile_escape(const std::string& path) {
  std::string out;
  for (char c : path) {
    if (c == ' ' || c == '#') out.push_back('\\');
    if (c == '$') out.push_back('$');
    out.push_back(c);
  }
  return out;
}

// Every option takes a value, so arguments are read in pairs, and a flag with nothing after it
// ends the build. A repeated flag keeps its last value. --input, --output and --function are
// required.
Options parse_args(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (i + 1 >= argc) die("missing value for " + std::string(arg));
    const char* value = argv[++i];
    if (arg == "--input") {
      o.input = value;
    } else if (arg == "--output") {
      o.output = value;
    } else if (arg == "--function") {
      o.function = value;
    } else if (arg == "--depfile") {
      o.depfile = fs::path(value);
    } else {
      die("unknown option " + std::string(arg));
    }
  }
  if (o.input.empty() || o.output.empty() || o.function.empty()) {
    die("usage: --input DIR --output FILE.cpp --function NAME [--depfile FILE]");
  }
  return o;
}

struct File {
  std::string key;  // "/chat/index.html"
  std::string contents;
};

}  // namespace

int main(int argc, char** argv) {
  const Options options = parse_args(argc, argv);
  if (!fs::is_directory(options.input)) die(options.input.string() + " is not a folder");

  std::vector<File> files;
  std::vector<std::string> inputs;  // for the depfile: every file and folder read
  // Folders are listed as well as files, so adding or removing a file, which changes its folder's
  // timestamp, makes the step run again.
  inputs.push_back(fs::absolute(options.input).string());
  for (const auto& entry : fs::recursive_directory_iterator(options.input)) {
    if (entry.is_directory()) {
      inputs.push_back(fs::absolute(entry.path()).string());
      continue;
    }
    if (!entry.is_regular_file()) continue;
    const std::string rel = fs::relative(entry.path(), options.input).generic_string();
    files.push_back(File{"/" + rel, read_file(entry.path())});
    inputs.push_back(fs::absolute(entry.path()).string());
  }
  if (files.empty()) die(options.input.string() + " holds no files");
  // Sorting by key makes the output independent of directory iteration order. It also fixes the
  // order of `page_keys`, `page_hashes` and `script_hashes`.
  std::sort(files.begin(), files.end(), [](const File& a, const File& b) { return a.key < b.key; });

  // Pages first: the stored page is the one with the placeholders in, and its hashes are
  // taken over that text.
  std::vector<std::string> page_keys;
  std::vector<std::vector<std::string>> page_hashes;
  std::vector<std::string> script_hashes;
  for (File& f : files) {
    if (ends_with(f.key, ".html")) {
      Page page = process_page(f.contents);
      // The page is replaced by its stored form before compression, so the served bytes carry the
      // placeholders.
      f.contents = std::move(page.stored);
      page_keys.push_back(f.key);
      page_hashes.push_back(std::move(page.hashes));
    } else if (ends_with(f.key, ".js")) {
      // Script files are hashed unchanged, one record per file, in key order.
      script_hashes.push_back(csp_hash(f.contents));
    }
  }

  // Identical contents are compressed and stored once.
  std::string blob;
  // Keyed by whole contents. For two identical pages such as "/404.html" and "/404/index.html",
  // the second reuses the first's (offset, length) and the blob grows once.
  std::map<std::string, std::pair<std::size_t, std::size_t>> stored;  // contents -> range
  std::vector<std::pair<std::size_t, std::size_t>> ranges;
  std::size_t raw_total = 0;
  for (const File& f : files) {
    raw_total += f.contents.size();
    auto it = stored.find(f.contents);
    if (it == stored.end()) {
      const std::string packed = brotli(f.contents);
      it = stored.emplace(f.contents, std::make_pair(blob.size(), packed.size())).first;
      blob += packed;
    }
    // `ranges[i]` belongs to `files[i]`, which the table rows below depend on.
    ranges.push_back(it->second);
  }

  std::vector<std::string> asset_keys;
  for (const File& f : files) asset_keys.push_back(f.key);
  // `asset_keys` keeps the order of `files`, so the key indices in `slot_of` also index `files`
  // and `ranges`.
  const PerfectHash asset_phf = build_perfect_hash(asset_keys);

  std::ostringstream cpp;
  cpp << "// Generated by vur_rovu_embed_web from the web interface's static export; do not "
         "edit.\n"
      << "#include <array>\n#include <cstdint>\n\n"
      << "#include \"vur_rovu/context/assets.hpp\"\n\n"
      << "namespace vur_rovu::context {\nnamespace {\n\n";

  cpp << "constexpr std::uint8_t kBlob[] = {";
  for (std::size_t i = 0; i < blob.size(); ++i) {
    // Bytes are written as decimal numbers, 24 per line.
    if (i % 24 == 0) cpp << "\n";
    cpp << static_cast<unsigned>(static_cast<unsigned char>(blob[i])) << ",";
  }
  cpp << "\n};\n\n";

  auto emit_displacements = [&](const char* name, const PerfectHash& phf) {
    cpp << "constexpr std::array<Displacement, " << phf.displacements.size() << "> " << name
        << " = {{\n";
    for (const auto& d : phf.displacements) cpp << "    {" << d.d1 << "U, " << d.d2 << "U},\n";
    cpp << "}};\n\n";
  };
  emit_displacements("kAssetDisplacements", asset_phf);

  cpp << "constexpr std::array<AssetEntry, " << files.size() << "> kAssetEntries = {{\n";
  // Rows are written in slot order, so row s holds the file that the search placed on slot s.
  // Every slot is filled, so the array has exactly `files.size()` rows.
  for (std::size_t slot = 0; slot < asset_phf.slot_of.size(); ++slot) {
    const std::size_t k = asset_phf.slot_of[slot];
    cpp << "    {" << literal(files[k].key) << ", {kBlob + " << ranges[k].first << ", "
        << ranges[k].second << "}},\n";
  }
  cpp << "}};\n\n";

  // Hash lists: all pages' records in one array; identical lists share their range.
  std::vector<std::string> all_page_hashes;
  // Lists with identical contents share one range of `kPageHashes`. Every page whose only inline
  // script is the same boot script points at the same single record.
  std::map<std::vector<std::string>, std::pair<std::size_t, std::size_t>> lists;
  std::vector<std::pair<std::size_t, std::size_t>> page_ranges;
  for (const auto& list : page_hashes) {
    auto it = lists.find(list);
    if (it == lists.end()) {
      it = lists.emplace(list, std::make_pair(all_page_hashes.size(), list.size())).first;
      all_page_hashes.insert(all_page_hashes.end(), list.begin(), list.end());
    }
    page_ranges.push_back(it->second);
  }
  auto emit_records = [&](const char* name, const std::vector<std::string>& records) {
    cpp << "constexpr std::array<HashRecord, " << records.size() << "> " << name << " = {{\n";
    for (const auto& r : records) cpp << "    {HashKind::kScript, " << literal(r) << "},\n";
    cpp << "}};\n\n";
  };
  emit_records("kPageHashes", all_page_hashes);
  emit_records("kScriptHashes", script_hashes);

  // Without pages, an empty table is emitted and no page arrays are written.
  std::string csp_table = "CspHashTable{}";
  std::optional<PerfectHash> page_phf;
  if (!page_keys.empty()) {
    page_phf = build_perfect_hash(page_keys);
    emit_displacements("kPageDisplacements", *page_phf);
    cpp << "constexpr std::array<CspHashEntry, " << page_keys.size() << "> kPageEntries = {{\n";
    for (std::size_t slot = 0; slot < page_phf->slot_of.size(); ++slot) {
      const std::size_t k = page_phf->slot_of[slot];
      cpp << "    {" << literal(page_keys[k]) << ", {kPageHashes.data() + " << page_ranges[k].first
          << ", " << page_ranges[k].second << "}},\n";
    }
    cpp << "}};\n\n";
    // The page table's seed is written as a decimal literal with a ULL suffix, as the asset seed
    // is.
    csp_table =
        "CspHashTable{" + std::to_string(page_phf->key) + "ULL, kPageDisplacements, kPageEntries}";
  }

  // The generated function, named by --function, returns the file table, the page hash table and
  // the script-file hash records together.
  cpp << "}  // namespace\n\n"
      << "Assets " << options.function << "() noexcept {\n"
      << "  return Assets{AssetTable{" << asset_phf.key
      << "ULL, kAssetDisplacements, kAssetEntries},\n"
      << "                " << csp_table << ",\n"
      << "                ScriptHashTable{kScriptHashes}};\n"
      << "}\n\n"
      << "}  // namespace vur_rovu::context\n";

  const std::string text = std::move(cpp).str();
  // Rewrite only on change, so an unchanged export compiles nothing again.
  if (!fs::exists(options.output) || read_file(options.output) != text) {
    std::ofstream out(options.output, std::ios::binary | std::ios::trunc);
    out << text;
    if (!out) die("cannot write " + options.output.string());
  }
  if (options.depfile) {
    std::ofstream dep(*options.depfile, std::ios::binary | std::ios::trunc);
    // Make rule syntax: the output, a colon, then one input per continued line.
    dep << depfile_escape(options.output.string()) << ":";
    for (const auto& in : inputs) dep << " \\\n  " << depfile_escape(in);
    dep << "\n";
    if (!dep) die("cannot write " + options.depfile->string());
  }
  // "stored" counts distinct contents. The two byte totals compare the raw export against the
  // compressed blob.
  std::cout << "embedded " << files.size() << " files (" << stored.size() << " stored), "
            << raw_total << " bytes, " << blob.size() << " bytes stored; " << page_keys.size()
            << " pages, " << script_hashes.size() << " script files\n";
  return 0;
}
