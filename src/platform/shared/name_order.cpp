// The order in which folder lists show names, the same on every machine.
#include "platform/shared/name_order.h"

#include <cstdint>

namespace kestrune {

namespace {

// The next character of Text from At, or a value above every character for a byte that does
// not begin a well-formed UTF-8 sequence.
std::uint32_t NextCharacter(std::string_view Text, std::size_t& At) {
    const auto Byte = [&](std::size_t I) { return static_cast<unsigned char>(Text[I]); };
    const unsigned char Lead = Byte(At);
    const std::size_t Length = Lead < 0x80 ? 1 : (Lead >> 5) == 0x6 ? 2 : (Lead >> 4) == 0xE ? 3 : (Lead >> 3) == 0x1E ? 4 : 0;
    std::uint32_t Character = Length == 1 ? Lead : Length == 2 ? Lead & 0x1Fu : Length == 3 ? Lead & 0x0Fu : Lead & 0x07u;
    bool Valid = Length != 0 && At + Length <= Text.size();
    for (std::size_t I = 1; Valid && I < Length; ++I) {
        Valid = (Byte(At + I) & 0xC0) == 0x80;
        Character = Character << 6 | (Byte(At + I) & 0x3Fu);
    }
    static constexpr std::uint32_t Smallest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (!Valid || Character < Smallest[Length] || Character > 0x10FFFF || (Character >= 0xD800 && Character <= 0xDFFF)) {
        ++At;
        return 0x110000u + Lead;
    }
    At += Length;
    return Character;
}

// The capital of a small letter, for the scripts whose small and capital letters pair one to
// one: Latin, Greek, Cyrillic and the full-width Latin letters.
std::uint32_t Capital(std::uint32_t C) {
    if (C >= 'a' && C <= 'z') return C - 0x20;
    if (C < 0xB5) return C;
    if ((C >= 0xE0 && C <= 0xFE && C != 0xF7)) return C - 0x20;
    if (C == 0xFF) return 0x178;
    if ((C >= 0x100 && C <= 0x12F) || (C >= 0x132 && C <= 0x137) || (C >= 0x14A && C <= 0x177)) return C & ~1u;
    if ((C >= 0x139 && C <= 0x148) || (C >= 0x179 && C <= 0x17E)) return C % 2 == 0 ? C - 1 : C;
    if (C == 0x3C2) return 0x3A3;  // final sigma
    if (C >= 0x3B1 && C <= 0x3CB) return C - 0x20;
    if (C >= 0x430 && C <= 0x44F) return C - 0x20;
    if (C >= 0x450 && C <= 0x45F) return C - 0x50;
    if (C >= 0xFF41 && C <= 0xFF5A) return C - 0x20;
    return C;
}

}  // namespace

bool ListedBefore(std::string_view A, std::string_view B) {
    std::size_t InA = 0, InB = 0;
    while (InA < A.size() && InB < B.size()) {
        const std::uint32_t FromA = Capital(NextCharacter(A, InA)), FromB = Capital(NextCharacter(B, InB));
        if (FromA != FromB) return FromA < FromB;
    }
    if (InA < A.size() || InB < B.size()) return InB < B.size();
    return A < B;
}

}  // namespace kestrune
