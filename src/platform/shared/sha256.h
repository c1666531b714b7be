// SHA-256 (FIPS 180-4), for checking an update kit's files against the sums it carries.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace kestrune {

class Sha256 {
public:
    Sha256();
    void Add(const void* Bytes, std::size_t Size);
    /// The digest as 64 lower-case hex digits; the object is spent afterwards.
    std::string HexDigest();

private:
    void Block(const unsigned char* Bytes);
    std::array<std::uint32_t, 8> State;
    unsigned char Pending[64];
    std::size_t PendingSize = 0;
    std::uint64_t TotalBytes = 0;
};

}  // namespace kestrune
