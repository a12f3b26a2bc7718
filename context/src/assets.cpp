/*
 * Looks up embedded files and per-page CSP hashes through the shared perfect-hash rule, and
 * inflates file bodies with the Brotli streaming decoder. A lookup hashes the path to the one slot
 * it could occupy and confirms it by comparing the stored key, so an unknown path costs one hash
 * and one compare. A page's hash list joins the global script-file records with the page's own.
 */
#include "vur_rovu/context/assets.hpp"

#include <brotli/decode.h>

namespace vur_rovu::context {
namespace {

template <class Entry>
const Entry* find_entry(std::uint64_t hash_key, std::span<const Displacement> displacements,
                        std::span<const Entry> entries, std::string_view path) noexcept {
  // candidate_index needs non-empty spans, and its modulo would divide by zero on an empty table.
  if (displacements.empty() || entries.empty()) return nullptr;
  const std::uint32_t i =
      candidate_index(hash_key, displacements, static_cast<std::uint32_t>(entries.size()), path);
  const Entry& entry = entries[i];
  // The perfect hash sends any string, known or not, to some slot, so only the exact key compare
  // tells a hit from a miss.
  return entry.key == path ? &entry : nullptr;
}

}  // namespace

std::optional<std::vector<std::uint8_t>> brotli_decompress(
    std::span<const std::uint8_t> compressed) {
  BrotliDecoderState* state = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
  if (state == nullptr) return std::nullopt;
  std::vector<std::uint8_t> out;
  std::size_t available_in = compressed.size();
  const std::uint8_t* next_in = compressed.data();
  BrotliDecoderResult result = BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT;
  while (result == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) {
    // With no output buffer (zero size and a null pointer), the decoder keeps its output
    // internally, and the inner loop drains it with TakeOutput.
    std::size_t available_out = 0;
    result = BrotliDecoderDecompressStream(state, &available_in, &next_in, &available_out, nullptr,
                                           nullptr);
    // Take whatever the decoder holds without an extra copy through a fixed buffer.
    std::size_t size = 0;
    while (const std::uint8_t* chunk = BrotliDecoderTakeOutput(state, &size)) {
      if (size == 0) break;
      out.insert(out.end(), chunk, chunk + size);
    }
  }
  // Success alone is not enough: bytes left over after the end of the stream also make the result
  // nothing.
  const bool complete = result == BROTLI_DECODER_RESULT_SUCCESS && available_in == 0;
  // The decoder is destroyed on both the success and the failure path before returning.
  BrotliDecoderDestroyInstance(state);
  if (!complete) return std::nullopt;
  return out;
}

const AssetEntry* AssetTable::find(std::string_view path) const noexcept {
  return find_entry(hash_key, displacements, entries, path);
}

std::optional<std::vector<std::uint8_t>> AssetTable::get(std::string_view path) const {
  const AssetEntry* entry = find(path);
  if (entry == nullptr) return std::nullopt;
  return brotli_decompress(entry->compressed);
}

std::optional<std::span<const HashRecord>> CspHashTable::get(std::string_view path) const noexcept {
  const CspHashEntry* entry = find_entry(hash_key, displacements, entries, path);
  if (entry == nullptr) return std::nullopt;
  return entry->hashes;
}

std::vector<HashRecord> Assets::page_hashes(std::string_view page_path) const {
  // Script-file hashes come first and the page's own list follows; a path without an entry gets
  // only the script-file records.
  std::vector<HashRecord> out(script_hashes.begin(), script_hashes.end());
  if (const auto page = csp_hashes.get(page_path))
    out.insert(out.end(), page->begin(), page->end());
  return out;
}

}  // namespace vur_rovu::context
