// What a label shows of a text too long for it; portable, no system calls.
#include "platform/shared/text_fit.h"

#include <vector>

namespace kestrune {

std::string CutToFit(const std::string& Text, CutAt Where, const std::function<bool(const std::string&)>& Fits) {
    if (Fits(Text)) return Text;
    static const std::string Ellipsis = "\xE2\x80\xA6";
    std::vector<std::size_t> Starts;  // where each character begins
    for (std::size_t At = 0; At < Text.size(); ++At) {
        if ((static_cast<unsigned char>(Text[At]) & 0xC0) != 0x80) Starts.push_back(At);
    }
    Starts.push_back(Text.size());
    const std::size_t Characters = Starts.size() - 1;
    auto Cut = [&](std::size_t Kept) {
        const std::size_t Head = Where == CutAt::Middle ? (Kept + 1) / 2 : Kept, Tail = Kept - Head;
        std::string Front = Text.substr(0, Starts[Head]);
        while (!Front.empty() && Front.back() == ' ') Front.pop_back();
        std::string Back = Text.substr(Starts[Characters - Tail]);
        while (!Back.empty() && Back.front() == ' ') Back.erase(0, 1);
        return Front + Ellipsis + Back;
    };
    // The most characters kept that fit: at least Low, fewer than High.
    std::size_t Low = 0, High = Characters;
    while (High - Low > 1) {
        const std::size_t Middle = (Low + High) / 2;
        if (Fits(Cut(Middle))) Low = Middle; else High = Middle;
    }
    return Cut(Low);
}

}  // namespace kestrune
