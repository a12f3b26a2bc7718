/*
 * Checks the asset tables generated from a web folder against that folder on disk. Every file must
 * come back byte for byte under "/" plus its relative path, with pages compared after the same
 * style-nonce placeholders the generator inserts. Further tests cover shared storage for identical
 * contents and the order of each page's script hash records. They also cover merging the
 * script-file hashes into a page's hashes, exact-match key lookup, and refusal of cut-short Brotli
 * streams. `fixture_assets` serves the small fixture folder; `embedded_assets` serves the real
 * export.
 */
#include "vur_rovu/context/assets.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "vur_rovu/context/fixture_assets.hpp"
#include "vur_rovu/context/perfect_hash.hpp"

namespace vur_rovu::context {
namespace {

namespace fs = std::filesystem;

// Opened in binary mode, so the bytes compared are the bytes on disk, with no newline translation.
std::string read_bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return std::move(text).str();
}

std::string text_of(const std::vector<std::uint8_t>& bytes) { return {bytes.begin(), bytes.end()}; }

// Besides collecting the texts, this fails the test if any record is of a kind other than
// `kScript`.
std::vector<std::string> texts(std::span<const HashRecord> records) {
  std::vector<std::string> out;
  for (const auto& r : records) {
    EXPECT_EQ(r.kind, HashKind::kScript) << r.text;
    out.emplace_back(r.text);
  }
  return out;
}

// The page as stored: the nonce placeholder put into every style element and into a meta
// element for the page's scripts, unless an element has a style attribute, which a nonce would
// get refused, or its only style element holds its first-paint rules.
std::string with_style_placeholders(std::string page) {
  // Any style attribute anywhere leaves the page untouched; this is a plain substring test on the
  // raw text.
  if (page.find(" style=\"") != std::string::npos) return page;
  std::size_t styles = 0;
  std::size_t first_paint = 0;
  for (std::size_t at = page.find("<style"); at != std::string::npos;
       at = page.find("<style", at + 1)) {
    ++styles;
    // The compared literal is exactly 24 characters: "<style" is 6, the space 1,
    // "data-first-paint" 16 and "=" 1.
    if (page.compare(at, 24, "<style data-first-paint=") == 0) ++first_paint;
  }
  // This also covers a page with no style element at all, where both counts are 0.
  if (styles == first_paint) return page;
  const std::string attribute = " nonce=\"" + std::string(kStyleNoncePlaceholder) + "\"";
  for (std::size_t at = page.find("<style"); at != std::string::npos;
       at = page.find("<style", at + 1)) {
    // The insertion goes right after "<style", so `<style>` becomes `<style nonce="...">`. The
    // next search starts at `at + 1`, and the inserted text holds no "<style", so each element
    // gets one attribute.
    page.insert(at + 6, attribute);
  }
  // Where the page's scripts find a nonce for the style elements they add.
  if (const std::size_t head = page.find("<head>"); head != std::string::npos) {
    // The meta element is inserted just after the first literal "<head>"; 6 is that tag's length.
    page.insert(head + 6, "<meta property=\"csp-nonce\" content=\"" +
                              std::string(kStyleNoncePlaceholder) + "\"/>");
  }
  return page;
}

// Every file of `folder` is found under "/" + its relative path and comes back byte for
// byte (pages with the style placeholders in).
void expect_round_trip(const Assets& assets, const fs::path& folder) {
  std::size_t files = 0;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    if (!entry.is_regular_file()) continue;
    ++files;
    // `generic_string` uses '/' separators on every platform, matching the table's keys.
    const std::string key = "/" + fs::relative(entry.path(), folder).generic_string();
    std::string expected = read_bytes(entry.path());
    if (key.ends_with(".html")) expected = with_style_placeholders(std::move(expected));
    const auto got = assets.files.get(key);
    ASSERT_TRUE(got.has_value()) << key;
    // `EXPECT_TRUE` is used instead of `EXPECT_EQ` so a mismatch prints only the key and both
    // sizes, not whole file contents.
    EXPECT_TRUE(text_of(*got) == expected)
        << key << ": " << got->size() << " bytes, expected " << expected.size();
  }
  // The count must match exactly, so the table may hold no key beyond the folder's files.
  EXPECT_EQ(assets.files.entries.size(), files);
}

TEST(PerfectHash, SipHash128MatchesTheReferenceVector) {
  // SipHash-2-4 with 128-bit output, key 00..0f, empty message (the reference vectors).
  const Hash128 h = siphash24_128(0x0706050403020100ULL, 0x0f0e0d0c0b0a0908ULL, {});
  EXPECT_EQ(h.h1, 0xe6a825ba047f81a3ULL);
  EXPECT_EQ(h.h2, 0x930255c71472f66dULL);
}

TEST(Assets, EveryFixtureFileRoundTripsByteForByte) {
  expect_round_trip(fixture_assets(), VUR_ROVU_FIXTURE_WEB_DIR);
}

TEST(Assets, EveryFileOfTheEmbeddedExportRoundTrips) {
  const Assets assets = embedded_assets();
  expect_round_trip(assets, VUR_ROVU_EMBEDDED_WEB_DIR);
  std::size_t scripts = 0;
  std::size_t pages = 0;
  for (const auto& e : assets.files.entries) {
    if (e.key.ends_with(".js")) ++scripts;
    if (e.key.ends_with(".html")) {
      ++pages;
      // Every page must have a hash list entry, even if that list is empty.
      EXPECT_TRUE(assets.csp_hashes.get(e.key).has_value()) << e.key;
    }
  }
  // There is one record per script file, so two script files with identical text still count
  // twice.
  EXPECT_EQ(assets.script_hashes.size(), scripts);
  EXPECT_EQ(assets.csp_hashes.entries.size(), pages);
}

TEST(Assets, IdenticalContentsAreStoredOnce) {
  const Assets assets = fixture_assets();
  const AssetEntry* a = assets.files.find("/404.html");
  const AssetEntry* b = assets.files.find("/404/index.html");
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  // The same data pointer shows the two identical pages share one compressed stream, not just
  // equal bytes.
  EXPECT_EQ(a->compressed.data(), b->compressed.data());
  EXPECT_EQ(a->compressed.size(), b->compressed.size());
  const auto la = assets.csp_hashes.get("/404.html");
  const auto lb = assets.csp_hashes.get("/404/index.html");
  ASSERT_TRUE(la && lb);
  // Identical hash lists also share one range of records.
  EXPECT_EQ(la->data(), lb->data());
}

TEST(Assets, PageHashesFollowDocumentOrder) {
  const std::string boot = "'sha256-xT2zTwcoB/AX2iL1uAPM3mrJCRrA4ZXnNl4upcnaJYE='";
  // Holds "</scrip" + "t>", which does not end the element.
  const std::string second = "'sha256-lVruNPdgBY8+BCdFG+tIYCmQL8nj/EOjeYX4nuH5i1I='";
  const std::string third = "'sha256-p9/IBPgng6VcsoOQaoDFcnAyLYM68F+dO6UMzgL+DN8='";
  const std::string chat = "'sha256-jzwQ32Nw7MEuAguTS7haHCVzG++7ttu9GdBxxdup85U='";
  const std::string app_js = "'sha256-b0wRP1l0lEIqepjFcKQDB8dAOfMM9dfLe8+hte1QwXg='";
  const Assets assets = fixture_assets();
  struct Case {
    const char* page;
    std::vector<std::string> hashes;
  };
  // Script elements with a source, empty ones and those inside comments have no hash.
  const Case cases[] = {
      {"/index.html", {boot, second, third}},
      {"/chat/index.html", {boot, chat}},
      {"/chat/_/index.html", {boot}},
      {"/404.html", {boot}},
      {"/404/index.html", {boot}},
      {"/styled/index.html", {boot}},
  };
  for (const auto& c : cases) {
    const auto list = assets.csp_hashes.get(c.page);
    ASSERT_TRUE(list.has_value()) << c.page;
    EXPECT_EQ(texts(*list), c.hashes) << c.page;
    // `page_hashes` must return the script-file hashes first and then the page's own inline-script
    // hashes in document order. For "/index.html" that is app_js, boot, second, third.
    std::vector<std::string> page = {app_js};
    page.insert(page.end(), c.hashes.begin(), c.hashes.end());
    EXPECT_EQ(texts(assets.page_hashes(c.page)), page) << c.page;
  }
  EXPECT_EQ(texts(assets.script_hashes), std::vector<std::string>{app_js});
  EXPECT_FALSE(assets.csp_hashes.get("/index.txt").has_value());
  // A key that is not a page gets only the script-file hashes.
  EXPECT_EQ(texts(assets.page_hashes("/app.js")), std::vector<std::string>{app_js});
  for (const auto& record : assets.page_hashes("/index.html")) {
    // Each record is "'sha256-" (8 characters), 44 base64 characters for the 32-byte digest, and a
    // closing quote: 8 + 44 + 1 = 53.
    EXPECT_EQ(record.text.size(), 53U) << record.text;
  }
}

TEST(Assets, OnlyExactKeysAreFound) {
  const Assets assets = fixture_assets();
  for (const char* key : {"/index.html", "/index.txt", "/app.js", "/_redirects", "/café.txt",
                          "/styles/site.css", "/manifest.json"}) {
    EXPECT_NE(assets.files.find(key), nullptr) << key;
  }
  // Lookup does no case folding, no slash trimming, no accent folding and no directory-to-index
  // mapping. The empty key and "/" are misses too.
  for (const char* key : {"/Index.html", "/index.htm", "index.html", "/index.html/", "", "/",
                          "/cafe.txt", "/styles/Site.css", "/chat"}) {
    EXPECT_EQ(assets.files.find(key), nullptr) << key;
    EXPECT_FALSE(assets.files.get(key).has_value()) << key;
  }
  // Page lookup is just as exact; only "/chat/index.html" exists.
  EXPECT_FALSE(assets.csp_hashes.get("/Chat/index.html").has_value());
}

TEST(Assets, BrotliStreamsThatAreCutShortAreRefused) {
  const AssetEntry* entry = fixture_assets().files.find("/index.html");
  ASSERT_NE(entry, nullptr);
  EXPECT_TRUE(brotli_decompress(entry->compressed).has_value());
  // Dropping only the last byte must already make decompression fail, rather than return a shorter
  // output.
  EXPECT_FALSE(brotli_decompress(entry->compressed.first(entry->compressed.size() - 1)));
  // Four 0xff bytes are not a valid stream at all.
  const std::uint8_t junk[] = {0xff, 0xff, 0xff, 0xff};
  EXPECT_FALSE(brotli_decompress(junk).has_value());
}

}  // namespace
}  // namespace vur_rovu::context
