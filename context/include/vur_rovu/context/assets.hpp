#pragma once

// The embedded web files and the content-security hashes of their scripts: read-only tables
// generated from the web interface's static export at build time.

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "vur_rovu/context/perfect_hash.hpp"

namespace vur_rovu::context {

// Written into every style element's nonce attribute by the generator; replaced by a fresh
// nonce in each response. Script elements are admitted by hash and carry none, but a page
// that does carry the script placeholder gets nonces the same way.
inline constexpr std::string_view kStyleNoncePlaceholder = "__VUR_ROVU_STYLE_NONCE__";
inline constexpr std::string_view kScriptNoncePlaceholder = "__VUR_ROVU_SCRIPT_NONCE__";

enum class HashKind : std::uint8_t { kScript, kStyle };

// A content-security source: "'sha256-" + Base64 of the digest + "'".
struct HashRecord {
  HashKind kind = HashKind::kScript;
  std::string_view text;
};

// A file: its path with a leading "/" and its contents as one Brotli stream.
struct AssetEntry {
  std::string_view key;
  std::span<const std::uint8_t> compressed;
};

struct CspHashEntry {
  std::string_view key;
  std::span<const HashRecord> hashes;  // the page's inline scripts, in document order
};

struct AssetTable {
  std::uint64_t hash_key = 0;
  std::span<const Displacement> displacements;
  std::span<const AssetEntry> entries;

  // The entry stored under exactly `path`, or null.
  [[nodiscard]] const AssetEntry* find(std::string_view path) const noexcept;
  // The file's bytes, decompressed anew on every call.
  [[nodiscard]] std::optional<std::vector<std::uint8_t>> get(std::string_view path) const;
};

struct CspHashTable {
  std::uint64_t hash_key = 0;
  std::span<const Displacement> displacements;
  std::span<const CspHashEntry> entries;

  [[nodiscard]] std::optional<std::span<const HashRecord>> get(
      std::string_view path) const noexcept;
};

// One record per ".js" file, applying to every page.
using ScriptHashTable = std::span<const HashRecord>;

struct Assets {
  AssetTable files;
  CspHashTable csp_hashes;
  ScriptHashTable script_hashes;

  // The script-file hashes followed by the page's own list (none for a page without one).
  [[nodiscard]] std::vector<HashRecord> page_hashes(std::string_view page_path) const;
};

// Decompresses one Brotli stream; nothing when it is not a complete, valid stream.
[[nodiscard]] std::optional<std::vector<std::uint8_t>> brotli_decompress(
    std::span<const std::uint8_t> compressed);

// The web interface built into this executable (generated from its static export).
[[nodiscard]] Assets embedded_assets() noexcept;

}  // namespace vur_rovu::context
