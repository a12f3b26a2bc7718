/*
 * Implements the Keccak-f[1600] permutation and a byte-oriented sponge over it, plus one-shot
 * SHA3-256, SHA3-512, SHAKE128 and SHAKE256. A Sponge keeps 25 lanes and a byte position within
 * the rate. absorb XORs input in and permutes at each full block; the first squeeze pads and
 * permutes once; later output is read from the lanes, with a permutation each time a block runs
 * out. All absorbs must come before any squeeze, since squeezing never returns to absorbing.
 */
#include "keccak.h"

#include <bit>
#include <cstring>

#include "vur_rovu/secret.h"

namespace vur_rovu::crypto::keccak {
namespace {

// Lane i holds rate bytes 8i to 8i+7 in little-endian order, so an 8-byte memcpy matches a lane
// only on a little-endian host.
static_assert(std::endian::native == std::endian::little,
              "lanes are loaded with memcpy, which assumes a little-endian host");

// One constant per round, XORed into lane 0 in the iota step; the unrolled loop indexes them by
// round and round + 1.
constexpr std::array<std::uint64_t, 24> kRoundConstants = {
    0x0000000000000001ULL, 0x0000000000008082ULL, 0x800000000000808aULL, 0x8000000080008000ULL,
    0x000000000000808bULL, 0x0000000080000001ULL, 0x8000000080008081ULL, 0x8000000000008009ULL,
    0x000000000000008aULL, 0x0000000000000088ULL, 0x0000000080008009ULL, 0x000000008000000aULL,
    0x000000008000808bULL, 0x800000000000008bULL, 0x8000000000008089ULL, 0x8000000000008003ULL,
    0x8000000000008002ULL, 0x8000000000000080ULL, 0x000000000000800aULL, 0x800000008000000aULL,
    0x8000000080008081ULL, 0x8000000000008080ULL, 0x0000000080000001ULL, 0x8000000080008008ULL,
};

inline std::uint64_t rotl(std::uint64_t x, int n) noexcept { return std::rotl(x, n); }

inline std::uint64_t load64(const std::uint8_t* p) noexcept {
  std::uint64_t v;
  std::memcpy(&v, p, 8);
  return v;
}

inline void store64(std::uint8_t* p, std::uint64_t v) noexcept { std::memcpy(p, &v, 8); }

// Byte i of the state lives in lane i / 8 at bit 8 * (i % 8); e.g. i = 13 is lane 1 shifted right
// by 40.
inline std::uint8_t lane_byte(const std::array<std::uint64_t, 25>& s, std::size_t i) noexcept {
  return static_cast<std::uint8_t>(s[i / 8] >> (8 * (i % 8)));
}

inline void xor_lane_byte(std::array<std::uint64_t, 25>& s, std::size_t i,
                          std::uint8_t b) noexcept {
  s[i / 8] ^= static_cast<std::uint64_t>(b) << (8 * (i % 8));
}

}  // namespace

// Two rounds per iteration with the lanes held in locals (the usual unrolled form:
// theta, rho and pi fused into the gather of B, then chi and iota).
void keccak_f1600(std::array<std::uint64_t, 25>& state) noexcept {
  std::uint64_t aba = state[0], abe = state[1], abi = state[2], abo = state[3], abu = state[4];
  std::uint64_t aga = state[5], age = state[6], agi = state[7], ago = state[8], agu = state[9];
  std::uint64_t aka = state[10], ake = state[11], aki = state[12], ako = state[13], aku = state[14];
  std::uint64_t ama = state[15], ame = state[16], ami = state[17], amo = state[18], amu = state[19];
  std::uint64_t asa = state[20], ase = state[21], asi = state[22], aso = state[23], asu = state[24];

  // Twelve iterations of two rounds each. The first round writes into the e-lanes and the second
  // back into the a-lanes, so nothing is copied between rounds and the state is written back only
  // once.
  for (std::size_t round = 0; round < 24; round += 2) {
    // Round `round`: A -> E.
    std::uint64_t bca = aba ^ aga ^ aka ^ ama ^ asa;
    std::uint64_t bce = abe ^ age ^ ake ^ ame ^ ase;
    std::uint64_t bci = abi ^ agi ^ aki ^ ami ^ asi;
    std::uint64_t bco = abo ^ ago ^ ako ^ amo ^ aso;
    std::uint64_t bcu = abu ^ agu ^ aku ^ amu ^ asu;

    std::uint64_t da = bcu ^ rotl(bce, 1);
    std::uint64_t de = bca ^ rotl(bci, 1);
    std::uint64_t di = bce ^ rotl(bco, 1);
    std::uint64_t d_o = bci ^ rotl(bcu, 1);
    std::uint64_t du = bco ^ rotl(bca, 1);

    // Each block takes five lanes after theta and rotates them by their rho offsets into the pi
    // positions; chi then combines them into one output row.
    aba ^= da;
    bca = aba;
    age ^= de;
    bce = rotl(age, 44);
    aki ^= di;
    bci = rotl(aki, 43);
    amo ^= d_o;
    bco = rotl(amo, 21);
    asu ^= du;
    bcu = rotl(asu, 14);
    std::uint64_t eba = bca ^ ((~bce) & bci);
    // Iota touches only the first lane of the row.
    eba ^= kRoundConstants[round];
    std::uint64_t ebe = bce ^ ((~bci) & bco);
    std::uint64_t ebi = bci ^ ((~bco) & bcu);
    std::uint64_t ebo = bco ^ ((~bcu) & bca);
    std::uint64_t ebu = bcu ^ ((~bca) & bce);

    abo ^= d_o;
    bca = rotl(abo, 28);
    agu ^= du;
    bce = rotl(agu, 20);
    aka ^= da;
    bci = rotl(aka, 3);
    ame ^= de;
    bco = rotl(ame, 45);
    asi ^= di;
    bcu = rotl(asi, 61);
    std::uint64_t ega = bca ^ ((~bce) & bci);
    std::uint64_t ege = bce ^ ((~bci) & bco);
    std::uint64_t egi = bci ^ ((~bco) & bcu);
    std::uint64_t ego = bco ^ ((~bcu) & bca);
    std::uint64_t egu = bcu ^ ((~bca) & bce);

    abe ^= de;
    bca = rotl(abe, 1);
    agi ^= di;
    bce = rotl(agi, 6);
    ako ^= d_o;
    bci = rotl(ako, 25);
    amu ^= du;
    bco = rotl(amu, 8);
    asa ^= da;
    bcu = rotl(asa, 18);
    std::uint64_t eka = bca ^ ((~bce) & bci);
    std::uint64_t eke = bce ^ ((~bci) & bco);
    std::uint64_t eki = bci ^ ((~bco) & bcu);
    std::uint64_t eko = bco ^ ((~bcu) & bca);
    std::uint64_t eku = bcu ^ ((~bca) & bce);

    abu ^= du;
    bca = rotl(abu, 27);
    aga ^= da;
    bce = rotl(aga, 36);
    ake ^= de;
    bci = rotl(ake, 10);
    ami ^= di;
    bco = rotl(ami, 15);
    aso ^= d_o;
    bcu = rotl(aso, 56);
    std::uint64_t ema = bca ^ ((~bce) & bci);
    std::uint64_t eme = bce ^ ((~bci) & bco);
    std::uint64_t emi = bci ^ ((~bco) & bcu);
    std::uint64_t emo = bco ^ ((~bcu) & bca);
    std::uint64_t emu = bcu ^ ((~bca) & bce);

    abi ^= di;
    bca = rotl(abi, 62);
    ago ^= d_o;
    bce = rotl(ago, 55);
    aku ^= du;
    bci = rotl(aku, 39);
    ama ^= da;
    bco = rotl(ama, 41);
    ase ^= de;
    bcu = rotl(ase, 2);
    std::uint64_t esa = bca ^ ((~bce) & bci);
    std::uint64_t ese = bce ^ ((~bci) & bco);
    std::uint64_t esi = bci ^ ((~bco) & bcu);
    std::uint64_t eso = bco ^ ((~bcu) & bca);
    std::uint64_t esu = bcu ^ ((~bca) & bce);

    // Round `round + 1`: E -> A.
    bca = eba ^ ega ^ eka ^ ema ^ esa;
    bce = ebe ^ ege ^ eke ^ eme ^ ese;
    bci = ebi ^ egi ^ eki ^ emi ^ esi;
    bco = ebo ^ ego ^ eko ^ emo ^ eso;
    bcu = ebu ^ egu ^ eku ^ emu ^ esu;

    da = bcu ^ rotl(bce, 1);
    de = bca ^ rotl(bci, 1);
    di = bce ^ rotl(bco, 1);
    d_o = bci ^ rotl(bcu, 1);
    du = bco ^ rotl(bca, 1);

    eba ^= da;
    bca = eba;
    ege ^= de;
    bce = rotl(ege, 44);
    eki ^= di;
    bci = rotl(eki, 43);
    emo ^= d_o;
    bco = rotl(emo, 21);
    esu ^= du;
    bcu = rotl(esu, 14);
    aba = bca ^ ((~bce) & bci);
    aba ^= kRoundConstants[round + 1];
    abe = bce ^ ((~bci) & bco);
    abi = bci ^ ((~bco) & bcu);
    abo = bco ^ ((~bcu) & bca);
    abu = bcu ^ ((~bca) & bce);

    ebo ^= d_o;
    bca = rotl(ebo, 28);
    egu ^= du;
    bce = rotl(egu, 20);
    eka ^= da;
    bci = rotl(eka, 3);
    eme ^= de;
    bco = rotl(eme, 45);
    esi ^= di;
    bcu = rotl(esi, 61);
    aga = bca ^ ((~bce) & bci);
    age = bce ^ ((~bci) & bco);
    agi = bci ^ ((~bco) & bcu);
    ago = bco ^ ((~bcu) & bca);
    agu = bcu ^ ((~bca) & bce);

    ebe ^= de;
    bca = rotl(ebe, 1);
    egi ^= di;
    bce = rotl(egi, 6);
    eko ^= d_o;
    bci = rotl(eko, 25);
    emu ^= du;
    bco = rotl(emu, 8);
    esa ^= da;
    bcu = rotl(esa, 18);
    aka = bca ^ ((~bce) & bci);
    ake = bce ^ ((~bci) & bco);
    aki = bci ^ ((~bco) & bcu);
    ako = bco ^ ((~bcu) & bca);
    aku = bcu ^ ((~bca) & bce);

    ebu ^= du;
    bca = rotl(ebu, 27);
    ega ^= da;
    bce = rotl(ega, 36);
    eke ^= de;
    bci = rotl(eke, 10);
    emi ^= di;
    bco = rotl(emi, 15);
    eso ^= d_o;
    bcu = rotl(eso, 56);
    ama = bca ^ ((~bce) & bci);
    ame = bce ^ ((~bci) & bco);
    ami = bci ^ ((~bco) & bcu);
    amo = bco ^ ((~bcu) & bca);
    amu = bcu ^ ((~bca) & bce);

    ebi ^= di;
    bca = rotl(ebi, 62);
    ego ^= d_o;
    bce = rotl(ego, 55);
    eku ^= du;
    bci = rotl(eku, 39);
    ema ^= da;
    bco = rotl(ema, 41);
    ese ^= de;
    bcu = rotl(ese, 2);
    asa = bca ^ ((~bce) & bci);
    ase = bce ^ ((~bci) & bco);
    asi = bci ^ ((~bco) & bcu);
    aso = bco ^ ((~bcu) & bca);
    asu = bcu ^ ((~bca) & bce);
  }

  // The a-lanes hold the last round's output, written back in the order they were loaded.
  state = {aba, abe, abi, abo, abu, aga, age, agi, ago, agu, aka, ake, aki,
           ako, aku, ama, ame, ami, amo, amu, asa, ase, asi, aso, asu};
}

// rate is in bytes and must be a multiple of 8 no larger than 200, because the lane loops in
// absorb and squeeze step pos_ by 8 and only test pos_ == rate_.
Sponge::Sponge(std::size_t rate, std::uint8_t domain_suffix) noexcept
    : rate_(rate), suffix_(domain_suffix) {}

// Copies made by the default copy constructor also wipe their state on destruction.
Sponge::~Sponge() { secure_wipe(state_.data(), sizeof(state_)); }

void Sponge::absorb(std::span<const std::uint8_t> data) noexcept {
  const std::uint8_t* p = data.data();
  std::size_t len = data.size();
  // Byte-wise until lane-aligned, then whole lanes, then whole blocks.
  while (len > 0 && (pos_ % 8) != 0) {
    xor_lane_byte(state_, pos_++, *p++);
    --len;
    // Permuting as soon as a block fills keeps pos_ below rate_ between calls, which finalize
    // relies on.
    if (pos_ == rate_) {
      keccak_f1600(state_);
      pos_ = 0;
    }
  }
  while (len >= 8) {
    state_[pos_ / 8] ^= load64(p);
    p += 8;
    len -= 8;
    pos_ += 8;
    if (pos_ == rate_) {
      keccak_f1600(state_);
      pos_ = 0;
    }
  }
  while (len > 0) {
    xor_lane_byte(state_, pos_++, *p++);
    --len;
    if (pos_ == rate_) {
      keccak_f1600(state_);
      pos_ = 0;
    }
  }
}

void Sponge::finalize() noexcept {
  // The domain suffix goes at the first unused byte, and the top bit of the last rate byte closes
  // the padding. When pos_ is rate_ - 1, both land in one byte, e.g. 0x06 ^ 0x80 = 0x86.
  xor_lane_byte(state_, pos_, suffix_);
  xor_lane_byte(state_, rate_ - 1, 0x80);
  keccak_f1600(state_);
  // Output starts at byte 0 of the block just produced.
  pos_ = 0;
  squeezing_ = true;
}

void Sponge::squeeze(std::span<std::uint8_t> out) noexcept {
  if (!squeezing_) finalize();
  std::uint8_t* p = out.data();
  std::size_t len = out.size();
  while (len > 0) {
    // The permutation runs lazily, only when more output is wanted after a block is used up, so
    // the final squeeze leaves no extra permutation behind.
    if (pos_ == rate_) {
      keccak_f1600(state_);
      pos_ = 0;
    }
    // At a lane boundary whole lanes are stored directly. The continue re-enters the loop, so a
    // used-up block is permuted before more bytes are read.
    if ((pos_ % 8) == 0) {
      while (len >= 8 && pos_ < rate_) {
        store64(p, state_[pos_ / 8]);
        p += 8;
        len -= 8;
        pos_ += 8;
      }
      if (len == 0 || pos_ == rate_) continue;
    }
    *p++ = lane_byte(state_, pos_++);
    --len;
  }
}

void sha3_256(std::span<std::uint8_t, 32> out, std::span<const std::uint8_t> in) noexcept {
  // SHA3-256 and SHAKE256 share rate 136; only the suffix, 0x06 here against 0x1F in Shake256,
  // keeps their outputs apart.
  Sponge sponge(kSha3_256Rate, 0x06);
  sponge.absorb(in);
  sponge.squeeze(out);
}

void sha3_512(std::span<std::uint8_t, 64> out, std::span<const std::uint8_t> in) noexcept {
  Sponge sponge(kSha3_512Rate, 0x06);
  sponge.absorb(in);
  sponge.squeeze(out);
}

void shake128(std::span<std::uint8_t> out, std::span<const std::uint8_t> in) noexcept {
  Shake128 sponge;
  sponge.absorb(in);
  sponge.squeeze(out);
}

void shake256(std::span<std::uint8_t> out, std::span<const std::uint8_t> in) noexcept {
  Shake256 sponge;
  sponge.absorb(in);
  sponge.squeeze(out);
}

}  // namespace vur_rovu::crypto::keccak
