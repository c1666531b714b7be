/*
 * Computes a SHA-256 digest over input that may arrive in pieces of any size. Add feeds whole
 * 64-byte blocks to Block and keeps a remainder in Pending until later calls complete it. Block
 * folds one block into State, which carries the result from block to block, so pieces must be
 * added in message order. HexDigest pads through Add itself and then prints State, which is why it
 * comes last.
 */
#include "platform/shared/sha256.h"

#include <algorithm>
#include <cstring>

namespace kestrune {

namespace {

constexpr std::uint32_t RoundConstants[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2,
};

// By must lie between 1 and 31: with 0, the left shift would be by 32, which is undefined for a
// 32-bit value.
constexpr std::uint32_t Rotate(std::uint32_t Value, int By) { return (Value >> By) | (Value << (32 - By)); }

}  // namespace

Sha256::Sha256()
    : State{0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a, 0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19} {}

void Sha256::Block(const unsigned char* Bytes) {
    std::uint32_t W[64];
    for (int I = 0; I < 16; ++I) {
        // Builds the word high byte first whatever the machine's own byte order: 61 62 63 80 gives
        // 0x61626380.
        W[I] = std::uint32_t{Bytes[4 * I]} << 24 | std::uint32_t{Bytes[4 * I + 1]} << 16 |
               std::uint32_t{Bytes[4 * I + 2]} << 8 | std::uint32_t{Bytes[4 * I + 3]};
    }
    for (int I = 16; I < 64; ++I) {
        const std::uint32_t S0 = Rotate(W[I - 15], 7) ^ Rotate(W[I - 15], 18) ^ (W[I - 15] >> 3);
        const std::uint32_t S1 = Rotate(W[I - 2], 17) ^ Rotate(W[I - 2], 19) ^ (W[I - 2] >> 10);
        W[I] = W[I - 16] + S0 + W[I - 7] + S1;
    }
    std::uint32_t A = State[0], B = State[1], C = State[2], D = State[3], E = State[4], F = State[5], G = State[6],
                  H = State[7];
    for (int I = 0; I < 64; ++I) {
        const std::uint32_t T1 = H + (Rotate(E, 6) ^ Rotate(E, 11) ^ Rotate(E, 25)) + ((E & F) ^ (~E & G)) +
                                 RoundConstants[I] + W[I];
        const std::uint32_t T2 = (Rotate(A, 2) ^ Rotate(A, 13) ^ Rotate(A, 22)) + ((A & B) ^ (A & C) ^ (B & C));
        // Each letter takes its neighbour's value before that one is overwritten, so this order
        // must stay.
        H = G;
        G = F;
        F = E;
        E = D + T1;
        D = C;
        C = B;
        B = A;
        A = T1 + T2;
    }
    State[0] += A;
    State[1] += B;
    State[2] += C;
    State[3] += D;
    State[4] += E;
    State[5] += F;
    State[6] += G;
    State[7] += H;
}

void Sha256::Add(const void* Bytes, std::size_t Size) {
    const auto* At = static_cast<const unsigned char*>(Bytes);
    TotalBytes += Size;
    while (Size > 0) {
        // Reading straight from the caller's memory is right only with nothing pending; otherwise
        // older bytes would be hashed after newer ones.
        if (PendingSize == 0 && Size >= 64) {
            Block(At);
            At += 64;
            Size -= 64;
            continue;
        }
        // With 60 bytes pending and 10 to add, this takes 4, the full block is hashed, and the
        // other 6 start the next one.
        const std::size_t Take = std::min(Size, sizeof Pending - PendingSize);
        std::memcpy(Pending + PendingSize, At, Take);
        PendingSize += Take;
        At += Take;
        Size -= Take;
        if (PendingSize == sizeof Pending) {
            Block(Pending);
            PendingSize = 0;
        }
    }
}

std::string Sha256::HexDigest() {
    // Taken before the padding, because Add counts padding bytes in TotalBytes too.
    const std::uint64_t Bits = TotalBytes * 8;
    const unsigned char One = 0x80, Zero = 0;
    // With 3 bytes pending, 0x80 and 52 zeros reach 56, and the length fills the block. With 60,
    // the zeros first complete that block and then run to 56 in another.
    Add(&One, 1);
    while (PendingSize != 56) Add(&Zero, 1);
    unsigned char Length[8];
    for (int I = 0; I < 8; ++I) Length[I] = static_cast<unsigned char>(Bits >> (56 - 8 * I));
    Add(Length, 8);
    static const char Hex[] = "0123456789abcdef";
    std::string Text;
    for (std::uint32_t Word : State) {
        // Starting from the top four bits keeps leading zeros, so a word always gives eight
        // digits.
        for (int Shift = 28; Shift >= 0; Shift -= 4) Text += Hex[(Word >> Shift) & 0xf];
    }
    return Text;
}

}  // namespace kestrune
