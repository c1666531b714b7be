// A set of paths that are kept elsewhere, for look-ups made while a lock is held.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

namespace kestrune {

/// Holds views of paths whose text lives elsewhere, for as long as it does, in one array with
/// open addressing: no allocation for each path, and a path that is not there is mostly told
/// by the first empty slot, without touching any path's text.
class PathSet {
public:
    bool Contains(std::string_view Path) const { return Find(Path, HashOf(Path)) != None; }

    /// Path must not be in the set already.
    void Insert(std::string_view Path) {
        if ((Count + 1) * 2 > Slots.size()) Grow();
        Place(Slot{Path.data(), static_cast<std::uint32_t>(Path.size()), HashOf(Path)});
        ++Count;
    }

    void Erase(std::string_view Path) {
        std::size_t Hole = Find(Path, HashOf(Path));
        if (Hole == None) return;
        // Each path that follows in the same run moves back into the hole unless its own
        // place lies after the hole, so that no search stops short of it at an empty slot.
        for (std::size_t At = (Hole + 1) & Mask(); Slots[At].Text != nullptr; At = (At + 1) & Mask()) {
            const std::size_t Home = Slots[At].Hash & Mask();
            const bool StaysAfterHole = Hole <= At ? (Hole < Home && Home <= At) : (Hole < Home || Home <= At);
            if (StaysAfterHole) continue;
            Slots[Hole] = Slots[At];
            Hole = At;
        }
        Slots[Hole] = Slot{};
        --Count;
    }

    void Clear() {
        if (Count == 0) return;
        for (Slot& One : Slots) One = Slot{};
        Count = 0;
    }

    std::size_t Size() const { return Count; }

private:
    struct Slot {
        const char* Text = nullptr;  // null: empty
        std::uint32_t Size = 0;  // a path is far shorter than 4 GiB
        std::uint32_t Hash = 0;
    };
    static constexpr std::size_t None = static_cast<std::size_t>(-1);

    static std::uint32_t HashOf(std::string_view Path) {
        return static_cast<std::uint32_t>(std::hash<std::string_view>{}(Path));
    }
    std::size_t Mask() const { return Slots.size() - 1; }

    std::size_t Find(std::string_view Path, std::uint32_t Hash) const {
        if (Slots.empty()) return None;
        for (std::size_t At = Hash & Mask(); Slots[At].Text != nullptr; At = (At + 1) & Mask()) {
            const Slot& One = Slots[At];
            if (One.Hash == Hash && std::string_view(One.Text, One.Size) == Path) return At;
        }
        return None;
    }

    void Grow() {
        std::vector<Slot> Old(Slots.empty() ? 64 : Slots.size() * 2);
        Old.swap(Slots);
        for (const Slot& One : Old) {
            if (One.Text != nullptr) Place(One);
        }
    }

    // Into the first empty slot from its own place on.
    void Place(const Slot& One) {
        std::size_t At = One.Hash & Mask();
        while (Slots[At].Text != nullptr) At = (At + 1) & Mask();
        Slots[At] = One;
    }

    std::vector<Slot> Slots;  // a power of two in size, at most half full
    std::size_t Count = 0;
};

}  // namespace kestrune
